// The replies of the account family as records. The codec writes them in
// the byte order of their keys, the order the page has always received.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// A recorded clip's note: its transcription's state, and the transcript
// once done (else how far it has come).
struct ClipTranscriptReply {
  std::string audio_status;
  std::optional<double> progress_percent;
  std::optional<std::string> stage, transcript;
};

// The problem report's sheet: where it was opened from and what it offers.
struct ReportSheetReply {
  std::string context, note;
  bool offers_diagnosis = false, offers_mic = false;
};
// What will be sent, line by line and as the text itself.
struct ReportPreviewItem {
  std::optional<std::string> detail;
  std::string what;
};
// The daemon's report with the person's words as its description, its
// other keys as they came: the preview's text and lines are made from it.
struct DescribedReport {
  std::string description;
  json::Object report;
};
struct ReportPreviewReply {
  std::string heading;
  std::vector<ReportPreviewItem> items;
  std::string no_screenshot, text;
};
// The picture of the window: attached, too large, or not taken.
struct ReportScreenshotReply {
  std::optional<std::string> jpeg_base64, line;
  std::string note, state;
};
struct ReportSentReply {
  std::string message;
};

// The account screen: signed in or not, as whom, and its words.
struct AccountWords {
  std::string closing_line, code_label, code_sent, different_address, email_invalid, email_label, email_me_code,
      email_prompt, favour_not_saved, favour_title, link_note, sign_in, sign_in_hint, sign_out;
  std::optional<std::string> signed_in_as;
  std::string signed_out_heading, title;
};
struct AccountScreenReply {
  bool can_sign_in = false;
  std::optional<std::string> email, error;
  std::optional<std::string> favour;  // none on this system
  bool language_offered = false;
  bool signed_in = false;
  AccountWords words;
};

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ClipTranscriptReply> = record<desktop::ClipTranscriptReply>(
    "ClipTranscriptReply", QM_REPLY_FIELD(desktop::ClipTranscriptReply, audio_status),
    QM_REPLY_FIELD(desktop::ClipTranscriptReply, progress_percent), QM_REPLY_FIELD(desktop::ClipTranscriptReply, stage),
    QM_REPLY_FIELD(desktop::ClipTranscriptReply, transcript));
#define QM_F(T, m) QM_REPLY_FIELD(desktop::T, m)
template <>
inline constexpr auto describe<desktop::ReportSheetReply> =
    record<desktop::ReportSheetReply>("ReportSheetReply", QM_F(ReportSheetReply, context), QM_F(ReportSheetReply, note),
                                      QM_F(ReportSheetReply, offers_diagnosis), QM_F(ReportSheetReply, offers_mic));
template <>
inline constexpr auto describe<desktop::ReportPreviewItem> = record<desktop::ReportPreviewItem>(
    "ReportPreviewItem", QM_F(ReportPreviewItem, detail), QM_F(ReportPreviewItem, what));
template <>
inline constexpr auto describe<desktop::DescribedReport> =
    record<desktop::DescribedReport>("DescribedReport", QM_F(DescribedReport, description))
        .capture(&desktop::DescribedReport::report);
template <>
inline constexpr auto describe<desktop::ReportPreviewReply> = record<desktop::ReportPreviewReply>(
    "ReportPreviewReply", QM_F(ReportPreviewReply, heading), QM_F(ReportPreviewReply, items),
    QM_F(ReportPreviewReply, no_screenshot), QM_F(ReportPreviewReply, text));
template <>
inline constexpr auto describe<desktop::ReportScreenshotReply> = record<desktop::ReportScreenshotReply>(
    "ReportScreenshotReply", QM_F(ReportScreenshotReply, jpeg_base64), QM_F(ReportScreenshotReply, line),
    QM_F(ReportScreenshotReply, note), QM_F(ReportScreenshotReply, state));
template <>
inline constexpr auto describe<desktop::ReportSentReply> =
    record<desktop::ReportSentReply>("ReportSentReply", QM_F(ReportSentReply, message));
template <>
inline constexpr auto describe<desktop::AccountWords> = record<desktop::AccountWords>(
    "AccountWords", QM_F(AccountWords, closing_line), QM_F(AccountWords, code_label), QM_F(AccountWords, code_sent),
    QM_F(AccountWords, different_address), QM_F(AccountWords, email_invalid), QM_F(AccountWords, email_label),
    QM_F(AccountWords, email_me_code), QM_F(AccountWords, email_prompt), QM_F(AccountWords, favour_not_saved),
    QM_F(AccountWords, favour_title), QM_F(AccountWords, link_note), QM_F(AccountWords, sign_in),
    QM_F(AccountWords, sign_in_hint), QM_F(AccountWords, sign_out), QM_F(AccountWords, signed_in_as),
    QM_F(AccountWords, signed_out_heading), QM_F(AccountWords, title));
template <>
inline constexpr auto describe<desktop::AccountScreenReply> = record<desktop::AccountScreenReply>(
    "AccountScreenReply", QM_F(AccountScreenReply, can_sign_in), QM_F(AccountScreenReply, email),
    QM_F(AccountScreenReply, error), QM_F(AccountScreenReply, favour), QM_F(AccountScreenReply, language_offered),
    QM_F(AccountScreenReply, signed_in), QM_F(AccountScreenReply, words));
#undef QM_F
}  // namespace qm::codec
