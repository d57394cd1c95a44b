// The replies of the account family as records. The codec writes them in
// the byte order of their keys, the order the page has always received.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/describe.h"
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

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ClipTranscriptReply> = record<desktop::ClipTranscriptReply>(
    "ClipTranscriptReply", QM_REPLY_FIELD(desktop::ClipTranscriptReply, audio_status),
    QM_REPLY_FIELD(desktop::ClipTranscriptReply, progress_percent), QM_REPLY_FIELD(desktop::ClipTranscriptReply, stage),
    QM_REPLY_FIELD(desktop::ClipTranscriptReply, transcript));
#define QM_F(T, m) QM_REPLY_FIELD(desktop::T, m)
template <>
inline constexpr auto describe<desktop::ReportSheetReply> = record<desktop::ReportSheetReply>(
    "ReportSheetReply", QM_F(ReportSheetReply, context), QM_F(ReportSheetReply, note),
    QM_F(ReportSheetReply, offers_diagnosis), QM_F(ReportSheetReply, offers_mic));
template <>
inline constexpr auto describe<desktop::ReportPreviewItem> =
    record<desktop::ReportPreviewItem>("ReportPreviewItem", QM_F(ReportPreviewItem, detail), QM_F(ReportPreviewItem, what));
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
#undef QM_F
}  // namespace qm::codec
