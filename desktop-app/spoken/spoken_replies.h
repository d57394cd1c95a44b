// The replies of the spoken screens and the system at work as records: the
// timeline (its bands, rows and the year strip), the transcription history,
// the Tonewell frame, the listen window and the microphone report. The
// codec writes them; the page reads these keys and no others. Fields are
// declared in the byte order of their keys, the order the page has always
// received them in; a field that is absent in some replies (not null) is
// marked to be left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/codec.h"
#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"
#include "desktop-app/setup/setup_replies.h"

namespace qm::desktop {

// ---- The timeline ----

struct TimelineChip {
  std::string type, word;
};
struct TimelineCopy {
  std::vector<TimelineChip> chips;
  std::string collapse_all, expand_all, failed_only, nothing_loaded, search_prompt, title;
};
struct TimelineBand {
  std::int64_t count = 0;
  std::string label;
  std::optional<std::string> truncated;
  std::int64_t year = 0;
};
struct TimelineScreenReply {
  std::optional<std::vector<TimelineBand>> bands;  // left out while nothing is indexed
  TimelineCopy copy;
  std::optional<std::string> head;  // left out while nothing is indexed
  std::string index;
};
struct TimelineRow {
  bool accepted = false;
  std::optional<std::string> audio_status;
  std::optional<std::int64_t> captured_at;
  std::optional<std::string> country;
  std::optional<double> duration_secs;
  bool failed = false;
  std::string file_name, file_path;
  std::optional<std::string> item_type, people, place;
  std::string text;
  std::optional<std::string> type_label, visual_status;
};
struct TimelineRowsReply {
  std::optional<std::string> capped, empty;
  std::string index;
  std::vector<TimelineRow> rows;
};
// Nothing indexed yet: {"index":"missing"}.
struct TimelineMissing {
  std::string index;
};
using TimelineRowsAnswer = std::variant<TimelineMissing, TimelineRowsReply>;

struct YearStripCopy {
  std::string all, all_help, all_time, doesnt_filter_help, pause_help, play_help;
  std::int64_t play_step_ms = 0;
  std::string strip_help;
};
struct YearStripYear {
  std::int64_t count = 0;
  std::string help;
  std::int64_t year = 0;
};
struct YearStripReply {
  YearStripCopy copy;
  std::vector<YearStripYear> years;
};
struct YearAppliesReply {
  bool applies = false;
  std::optional<std::string> line;
  bool shown = false;
};

// ---- The transcription history ----

struct HistoryMenuItem {
  std::string action;
  bool destructive = false, divider_before = false;
  std::string label;
  std::optional<std::string> language;  // only on "retranscribe_in"
};
struct HistoryPill {
  std::string label, style;
};
struct HistoryRow {
  bool accepted = false;
  std::optional<std::string> body, captured_at, copyable, duration, error;
  std::string file_path;
  bool inline_retry = false;
  std::string kind;
  std::vector<HistoryMenuItem> menu;
  bool pending = false;
  std::optional<HistoryPill> pill;
  std::optional<std::string> source, title;
  bool transcript_only = false;
};
struct HistoryReply {
  std::optional<std::string> not_ready;
  bool ok = false;
  std::vector<HistoryRow> rows;
};
struct HistoryDialog {
  std::string body, button, title;
};
struct HistoryWords {
  std::string abort_help, accepted, audio_removed, cancel, copy_help;
  HistoryDialog delete_ = {}, delete_source = {};
  std::string language_menu, pending, retry, retry_help, retrying, show_more;
};
// An open transcription request as the daemon listed it.
struct OpenRequestRow {
  json::Value at, file, id;
};
struct OpenRequestsReply {
  std::vector<OpenRequestRow> requests;
};

// ---- The Tonewell frame ----

struct TonewellNavItem {
  std::string target, title;
};
struct TonewellHow {
  std::string body, title;
};
struct TonewellTranscribe {
  std::string empty, history_title, hold_hint;
  std::vector<TonewellHow> how;
  std::string how_footer, how_title, or_, record, record_title, saving;
};
struct TonewellShellReply {
  std::string app, daemon;
  bool daemon_ok = false;
  std::string default_;
  std::vector<TonewellNavItem> items;
  TonewellTranscribe transcribe;
};
struct TonewellFirstRunWords {
  FirstRunBrief brief;  // the first-run screen's own view
  std::string checking_lead, get_started, got_it, handover, placeholder, report_lead, report_link, setup_sub,
      setup_title, stuck_lead, stuck_tail, tell_me, voice_model_downloading, voice_model_heading, voice_model_ready,
      voice_model_row, voice_model_sub, waiting_for_model, where_recordings_go;
};

// ---- The listen window ----

// The request shown: its id, prompt and time limit as the asker gave them.
struct ListenCurrentReply {
  std::string folder;
  json::Value id, max_secs, prompt;
  std::uint64_t waiting = 0;
};
struct ListenWordsReply {
  std::string cancel, default_prompt, done;
  std::optional<std::string> from;
  std::string mic_failed;
  std::optional<std::string> more_waiting;
  std::string privacy, send_failed, sending, shortcut, title;
};

// ---- The microphone report ----

struct MicrophoneReport {
  std::optional<std::string> app_consent, app_consent_key;
  std::optional<std::uint64_t> capture_endpoints;
  std::string gate, message;
  std::vector<std::string> notes;
  std::optional<std::string> policy, system_consent;
  bool worth_retrying = false;
};

}  // namespace qm::desktop

namespace qm::codec {

#define QM_SPOKEN_FIELD(T, member) QM_REPLY_FIELD(desktop::T, member)

template <>
inline constexpr auto describe<desktop::TimelineChip> = record<desktop::TimelineChip>(
    "TimelineChip", QM_SPOKEN_FIELD(TimelineChip, type), QM_SPOKEN_FIELD(TimelineChip, word));
template <>
inline constexpr auto describe<desktop::TimelineCopy> = record<desktop::TimelineCopy>(
    "TimelineCopy", QM_SPOKEN_FIELD(TimelineCopy, chips), QM_SPOKEN_FIELD(TimelineCopy, collapse_all),
    QM_SPOKEN_FIELD(TimelineCopy, expand_all), QM_SPOKEN_FIELD(TimelineCopy, failed_only),
    QM_SPOKEN_FIELD(TimelineCopy, nothing_loaded), QM_SPOKEN_FIELD(TimelineCopy, search_prompt),
    QM_SPOKEN_FIELD(TimelineCopy, title));
template <>
inline constexpr auto describe<desktop::TimelineBand> = record<desktop::TimelineBand>(
    "TimelineBand", QM_SPOKEN_FIELD(TimelineBand, count), QM_SPOKEN_FIELD(TimelineBand, label),
    QM_SPOKEN_FIELD(TimelineBand, truncated), QM_SPOKEN_FIELD(TimelineBand, year));
template <>
inline constexpr auto describe<desktop::TimelineScreenReply> = record<desktop::TimelineScreenReply>(
    "TimelineScreenReply", QM_SPOKEN_FIELD(TimelineScreenReply, bands).omit_if_none(),
    QM_SPOKEN_FIELD(TimelineScreenReply, copy), QM_SPOKEN_FIELD(TimelineScreenReply, head).omit_if_none(),
    QM_SPOKEN_FIELD(TimelineScreenReply, index));
template <>
inline constexpr auto describe<desktop::TimelineRow> = record<desktop::TimelineRow>(
    "TimelineRow", QM_SPOKEN_FIELD(TimelineRow, accepted), QM_SPOKEN_FIELD(TimelineRow, audio_status),
    QM_SPOKEN_FIELD(TimelineRow, captured_at), QM_SPOKEN_FIELD(TimelineRow, country),
    QM_SPOKEN_FIELD(TimelineRow, duration_secs), QM_SPOKEN_FIELD(TimelineRow, failed),
    QM_SPOKEN_FIELD(TimelineRow, file_name), QM_SPOKEN_FIELD(TimelineRow, file_path),
    QM_SPOKEN_FIELD(TimelineRow, item_type), QM_SPOKEN_FIELD(TimelineRow, people), QM_SPOKEN_FIELD(TimelineRow, place),
    QM_SPOKEN_FIELD(TimelineRow, text), QM_SPOKEN_FIELD(TimelineRow, type_label),
    QM_SPOKEN_FIELD(TimelineRow, visual_status));
template <>
inline constexpr auto describe<desktop::TimelineRowsReply> = record<desktop::TimelineRowsReply>(
    "TimelineRowsReply", QM_SPOKEN_FIELD(TimelineRowsReply, capped), QM_SPOKEN_FIELD(TimelineRowsReply, empty),
    QM_SPOKEN_FIELD(TimelineRowsReply, index), QM_SPOKEN_FIELD(TimelineRowsReply, rows));
template <>
inline constexpr auto describe<desktop::TimelineMissing> =
    record<desktop::TimelineMissing>("TimelineMissing", QM_SPOKEN_FIELD(TimelineMissing, index));
template <>
inline constexpr auto describe_enum<desktop::TimelineRowsAnswer> =
    variants<desktop::TimelineRowsAnswer>("TimelineRowsAnswer", struct_variant<desktop::TimelineMissing>("missing"),
                                          struct_variant<desktop::TimelineRowsReply>("ok"))
        .untagged();
template <>
inline constexpr auto describe<desktop::YearStripCopy> = record<desktop::YearStripCopy>(
    "YearStripCopy", QM_SPOKEN_FIELD(YearStripCopy, all), QM_SPOKEN_FIELD(YearStripCopy, all_help),
    QM_SPOKEN_FIELD(YearStripCopy, all_time), QM_SPOKEN_FIELD(YearStripCopy, doesnt_filter_help),
    QM_SPOKEN_FIELD(YearStripCopy, pause_help), QM_SPOKEN_FIELD(YearStripCopy, play_help),
    QM_SPOKEN_FIELD(YearStripCopy, play_step_ms), QM_SPOKEN_FIELD(YearStripCopy, strip_help));
template <>
inline constexpr auto describe<desktop::YearStripYear> =
    record<desktop::YearStripYear>("YearStripYear", QM_SPOKEN_FIELD(YearStripYear, count),
                                   QM_SPOKEN_FIELD(YearStripYear, help), QM_SPOKEN_FIELD(YearStripYear, year));
template <>
inline constexpr auto describe<desktop::YearStripReply> = record<desktop::YearStripReply>(
    "YearStripReply", QM_SPOKEN_FIELD(YearStripReply, copy), QM_SPOKEN_FIELD(YearStripReply, years));
template <>
inline constexpr auto describe<desktop::YearAppliesReply> = record<desktop::YearAppliesReply>(
    "YearAppliesReply", QM_SPOKEN_FIELD(YearAppliesReply, applies), QM_SPOKEN_FIELD(YearAppliesReply, line),
    QM_SPOKEN_FIELD(YearAppliesReply, shown));

template <>
inline constexpr auto describe<desktop::HistoryMenuItem> = record<desktop::HistoryMenuItem>(
    "HistoryMenuItem", QM_SPOKEN_FIELD(HistoryMenuItem, action), QM_SPOKEN_FIELD(HistoryMenuItem, destructive),
    QM_SPOKEN_FIELD(HistoryMenuItem, divider_before), QM_SPOKEN_FIELD(HistoryMenuItem, label),
    QM_SPOKEN_FIELD(HistoryMenuItem, language).omit_if_none());
template <>
inline constexpr auto describe<desktop::HistoryPill> = record<desktop::HistoryPill>(
    "HistoryPill", QM_SPOKEN_FIELD(HistoryPill, label), QM_SPOKEN_FIELD(HistoryPill, style));
template <>
inline constexpr auto describe<desktop::HistoryRow> = record<desktop::HistoryRow>(
    "HistoryRow", QM_SPOKEN_FIELD(HistoryRow, accepted), QM_SPOKEN_FIELD(HistoryRow, body),
    QM_SPOKEN_FIELD(HistoryRow, captured_at), QM_SPOKEN_FIELD(HistoryRow, copyable),
    QM_SPOKEN_FIELD(HistoryRow, duration), QM_SPOKEN_FIELD(HistoryRow, error), QM_SPOKEN_FIELD(HistoryRow, file_path),
    QM_SPOKEN_FIELD(HistoryRow, inline_retry), QM_SPOKEN_FIELD(HistoryRow, kind), QM_SPOKEN_FIELD(HistoryRow, menu),
    QM_SPOKEN_FIELD(HistoryRow, pending), QM_SPOKEN_FIELD(HistoryRow, pill), QM_SPOKEN_FIELD(HistoryRow, source),
    QM_SPOKEN_FIELD(HistoryRow, title), QM_SPOKEN_FIELD(HistoryRow, transcript_only));
template <>
inline constexpr auto describe<desktop::HistoryReply> =
    record<desktop::HistoryReply>("HistoryReply", QM_SPOKEN_FIELD(HistoryReply, not_ready),
                                  QM_SPOKEN_FIELD(HistoryReply, ok), QM_SPOKEN_FIELD(HistoryReply, rows));
template <>
inline constexpr auto describe<desktop::HistoryDialog> =
    record<desktop::HistoryDialog>("HistoryDialog", QM_SPOKEN_FIELD(HistoryDialog, body),
                                   QM_SPOKEN_FIELD(HistoryDialog, button), QM_SPOKEN_FIELD(HistoryDialog, title));
template <>
inline constexpr auto describe<desktop::HistoryWords> = record<desktop::HistoryWords>(
    "HistoryWords", QM_SPOKEN_FIELD(HistoryWords, abort_help), QM_SPOKEN_FIELD(HistoryWords, accepted),
    QM_SPOKEN_FIELD(HistoryWords, audio_removed), QM_SPOKEN_FIELD(HistoryWords, cancel),
    QM_SPOKEN_FIELD(HistoryWords, copy_help), field(&desktop::HistoryWords::delete_, "delete"),
    QM_SPOKEN_FIELD(HistoryWords, delete_source), QM_SPOKEN_FIELD(HistoryWords, language_menu),
    QM_SPOKEN_FIELD(HistoryWords, pending), QM_SPOKEN_FIELD(HistoryWords, retry),
    QM_SPOKEN_FIELD(HistoryWords, retry_help), QM_SPOKEN_FIELD(HistoryWords, retrying),
    QM_SPOKEN_FIELD(HistoryWords, show_more));
template <>
inline constexpr auto describe<desktop::OpenRequestRow> =
    record<desktop::OpenRequestRow>("OpenRequestRow", QM_SPOKEN_FIELD(OpenRequestRow, at),
                                    QM_SPOKEN_FIELD(OpenRequestRow, file), QM_SPOKEN_FIELD(OpenRequestRow, id));
template <>
inline constexpr auto describe<desktop::OpenRequestsReply> =
    record<desktop::OpenRequestsReply>("OpenRequestsReply", QM_SPOKEN_FIELD(OpenRequestsReply, requests));

template <>
inline constexpr auto describe<desktop::TonewellNavItem> = record<desktop::TonewellNavItem>(
    "TonewellNavItem", QM_SPOKEN_FIELD(TonewellNavItem, target), QM_SPOKEN_FIELD(TonewellNavItem, title));
template <>
inline constexpr auto describe<desktop::TonewellHow> = record<desktop::TonewellHow>(
    "TonewellHow", QM_SPOKEN_FIELD(TonewellHow, body), QM_SPOKEN_FIELD(TonewellHow, title));
template <>
inline constexpr auto describe<desktop::TonewellTranscribe> = record<desktop::TonewellTranscribe>(
    "TonewellTranscribe", QM_SPOKEN_FIELD(TonewellTranscribe, empty),
    QM_SPOKEN_FIELD(TonewellTranscribe, history_title), QM_SPOKEN_FIELD(TonewellTranscribe, hold_hint),
    QM_SPOKEN_FIELD(TonewellTranscribe, how), QM_SPOKEN_FIELD(TonewellTranscribe, how_footer),
    QM_SPOKEN_FIELD(TonewellTranscribe, how_title), field(&desktop::TonewellTranscribe::or_, "or"),
    QM_SPOKEN_FIELD(TonewellTranscribe, record), QM_SPOKEN_FIELD(TonewellTranscribe, record_title),
    QM_SPOKEN_FIELD(TonewellTranscribe, saving));
template <>
inline constexpr auto describe<desktop::TonewellShellReply> = record<desktop::TonewellShellReply>(
    "TonewellShellReply", QM_SPOKEN_FIELD(TonewellShellReply, app), QM_SPOKEN_FIELD(TonewellShellReply, daemon),
    QM_SPOKEN_FIELD(TonewellShellReply, daemon_ok), field(&desktop::TonewellShellReply::default_, "default"),
    QM_SPOKEN_FIELD(TonewellShellReply, items), QM_SPOKEN_FIELD(TonewellShellReply, transcribe));
template <>
inline constexpr auto describe<desktop::TonewellFirstRunWords> = record<desktop::TonewellFirstRunWords>(
    "TonewellFirstRunWords", QM_SPOKEN_FIELD(TonewellFirstRunWords, brief),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, checking_lead), QM_SPOKEN_FIELD(TonewellFirstRunWords, get_started),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, got_it), QM_SPOKEN_FIELD(TonewellFirstRunWords, handover),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, placeholder), QM_SPOKEN_FIELD(TonewellFirstRunWords, report_lead),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, report_link), QM_SPOKEN_FIELD(TonewellFirstRunWords, setup_sub),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, setup_title), QM_SPOKEN_FIELD(TonewellFirstRunWords, stuck_lead),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, stuck_tail), QM_SPOKEN_FIELD(TonewellFirstRunWords, tell_me),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, voice_model_downloading),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, voice_model_heading),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, voice_model_ready), QM_SPOKEN_FIELD(TonewellFirstRunWords, voice_model_row),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, voice_model_sub), QM_SPOKEN_FIELD(TonewellFirstRunWords, waiting_for_model),
    QM_SPOKEN_FIELD(TonewellFirstRunWords, where_recordings_go));

template <>
inline constexpr auto describe<desktop::ListenCurrentReply> = record<desktop::ListenCurrentReply>(
    "ListenCurrentReply", QM_SPOKEN_FIELD(ListenCurrentReply, folder), QM_SPOKEN_FIELD(ListenCurrentReply, id),
    QM_SPOKEN_FIELD(ListenCurrentReply, max_secs), QM_SPOKEN_FIELD(ListenCurrentReply, prompt),
    QM_SPOKEN_FIELD(ListenCurrentReply, waiting));
template <>
inline constexpr auto describe<desktop::ListenWordsReply> = record<desktop::ListenWordsReply>(
    "ListenWordsReply", QM_SPOKEN_FIELD(ListenWordsReply, cancel), QM_SPOKEN_FIELD(ListenWordsReply, default_prompt),
    QM_SPOKEN_FIELD(ListenWordsReply, done), QM_SPOKEN_FIELD(ListenWordsReply, from),
    QM_SPOKEN_FIELD(ListenWordsReply, mic_failed), QM_SPOKEN_FIELD(ListenWordsReply, more_waiting),
    QM_SPOKEN_FIELD(ListenWordsReply, privacy), QM_SPOKEN_FIELD(ListenWordsReply, send_failed),
    QM_SPOKEN_FIELD(ListenWordsReply, sending), QM_SPOKEN_FIELD(ListenWordsReply, shortcut),
    QM_SPOKEN_FIELD(ListenWordsReply, title));
template <>
inline constexpr auto describe<desktop::MicrophoneReport> = record<desktop::MicrophoneReport>(
    "MicrophoneReport", QM_SPOKEN_FIELD(MicrophoneReport, app_consent),
    QM_SPOKEN_FIELD(MicrophoneReport, app_consent_key), QM_SPOKEN_FIELD(MicrophoneReport, capture_endpoints),
    QM_SPOKEN_FIELD(MicrophoneReport, gate), QM_SPOKEN_FIELD(MicrophoneReport, message),
    QM_SPOKEN_FIELD(MicrophoneReport, notes), QM_SPOKEN_FIELD(MicrophoneReport, policy),
    QM_SPOKEN_FIELD(MicrophoneReport, system_consent), QM_SPOKEN_FIELD(MicrophoneReport, worth_retrying));

#undef QM_SPOKEN_FIELD

}  // namespace qm::codec
