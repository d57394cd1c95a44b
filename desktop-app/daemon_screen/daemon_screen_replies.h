// The daemon screen's replies as records. The codec writes them; the page
// reads these keys and no others. Fields are declared in the byte order of
// their keys, the order the page has always received them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/describe.h"
#include "core-lib/codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// The speech model's download as the person is told it: its sizes (null
// while the daemon is not asked), whether it is ready, and the line to show
// while it is not.
struct VoiceModelView {
  std::optional<std::uint64_t> bytes_expected, bytes_present;
  std::optional<std::string> line;
  bool ready = false;
  bool working = false;
};

// ---- The processing screen ----

// A maintenance job the screen offers: its daemon path and its words.
struct ProcessingAction {
  std::string body, button, path, title;
};
// The screen's fixed words and its maintenance jobs.
struct ProcessingCopy {
  std::string blurb, connected, failed_title, gpu_not_running, gpu_title;
  std::vector<ProcessingAction> maintenance;
  std::string maintenance_title, moved_blurb, moved_title, no_failed, now_processing, offline, pending_title, process,
      recently, retry, retry_all_row, retrying, review_blurb, review_empty;
  std::int64_t review_max = 0;
  std::string review_title, this_session, title, up_next;
};
// One count of the index; the failed row names its kind.
struct IndexCountRow {
  std::optional<std::string> kind;
  std::string label;
  std::int64_t value = 0;
};
// Who runs the daemon, and whether this app may stop it.
struct ProcessingDaemonPart {
  bool can_stop = false;
  std::string mode_line;
  bool online = false;
};
// The screen: its words, the daemon, what rounds planted and the daemon
// moved out, and (with an index) the counts.
struct ProcessingScreenReply {
  ProcessingCopy copy;
  ProcessingDaemonPart daemon;
  std::optional<std::vector<IndexCountRow>> failed;
  std::optional<std::int64_t> failed_total;
  std::string index;  // "missing" or "ok"
  json::Value moved;
  std::optional<std::vector<IndexCountRow>> pending;
  std::optional<json::Value> retry_all;  // with an index: the button's words, or null for fewer than two
};
// The daemon's state as the header line shows it.
struct DaemonStateLine {
  std::string label;
  std::optional<std::uint16_t> port;
  std::string state;  // "running", "offline", "checking"
};
// What became of a retry asked for.
struct RetryMessage {
  std::string message;
};
// The scheduler could not be asked.
struct GpuNotAsked {
  bool ok = false;
  std::string why;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::ProcessingAction> = record<desktop::ProcessingAction>(
    "ProcessingAction", QM_REPLY_FIELD(desktop::ProcessingAction, body), QM_REPLY_FIELD(desktop::ProcessingAction, button),
    QM_REPLY_FIELD(desktop::ProcessingAction, path), QM_REPLY_FIELD(desktop::ProcessingAction, title));
template <>
inline constexpr auto describe<desktop::ProcessingCopy> = record<desktop::ProcessingCopy>(
    "ProcessingCopy", QM_REPLY_FIELD(desktop::ProcessingCopy, blurb), QM_REPLY_FIELD(desktop::ProcessingCopy, connected),
    QM_REPLY_FIELD(desktop::ProcessingCopy, failed_title), QM_REPLY_FIELD(desktop::ProcessingCopy, gpu_not_running),
    QM_REPLY_FIELD(desktop::ProcessingCopy, gpu_title), QM_REPLY_FIELD(desktop::ProcessingCopy, maintenance),
    QM_REPLY_FIELD(desktop::ProcessingCopy, maintenance_title), QM_REPLY_FIELD(desktop::ProcessingCopy, moved_blurb),
    QM_REPLY_FIELD(desktop::ProcessingCopy, moved_title), QM_REPLY_FIELD(desktop::ProcessingCopy, no_failed),
    QM_REPLY_FIELD(desktop::ProcessingCopy, now_processing), QM_REPLY_FIELD(desktop::ProcessingCopy, offline),
    QM_REPLY_FIELD(desktop::ProcessingCopy, pending_title), QM_REPLY_FIELD(desktop::ProcessingCopy, process),
    QM_REPLY_FIELD(desktop::ProcessingCopy, recently), QM_REPLY_FIELD(desktop::ProcessingCopy, retry),
    QM_REPLY_FIELD(desktop::ProcessingCopy, retry_all_row), QM_REPLY_FIELD(desktop::ProcessingCopy, retrying),
    QM_REPLY_FIELD(desktop::ProcessingCopy, review_blurb), QM_REPLY_FIELD(desktop::ProcessingCopy, review_empty),
    QM_REPLY_FIELD(desktop::ProcessingCopy, review_max), QM_REPLY_FIELD(desktop::ProcessingCopy, review_title),
    QM_REPLY_FIELD(desktop::ProcessingCopy, this_session), QM_REPLY_FIELD(desktop::ProcessingCopy, title),
    QM_REPLY_FIELD(desktop::ProcessingCopy, up_next));
template <>
inline constexpr auto describe<desktop::IndexCountRow> = record<desktop::IndexCountRow>(
    "IndexCountRow", QM_REPLY_FIELD(desktop::IndexCountRow, kind).omit_if_none(),
    QM_REPLY_FIELD(desktop::IndexCountRow, label), QM_REPLY_FIELD(desktop::IndexCountRow, value));
template <>
inline constexpr auto describe<desktop::ProcessingDaemonPart> = record<desktop::ProcessingDaemonPart>(
    "ProcessingDaemonPart", QM_REPLY_FIELD(desktop::ProcessingDaemonPart, can_stop),
    QM_REPLY_FIELD(desktop::ProcessingDaemonPart, mode_line), QM_REPLY_FIELD(desktop::ProcessingDaemonPart, online));
template <>
inline constexpr auto describe<desktop::ProcessingScreenReply> = record<desktop::ProcessingScreenReply>(
    "ProcessingScreenReply", QM_REPLY_FIELD(desktop::ProcessingScreenReply, copy),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, daemon),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, failed).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, failed_total).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, index), QM_REPLY_FIELD(desktop::ProcessingScreenReply, moved),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, pending).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, retry_all).omit_if_none());
template <>
inline constexpr auto describe<desktop::DaemonStateLine> = record<desktop::DaemonStateLine>(
    "DaemonStateLine", QM_REPLY_FIELD(desktop::DaemonStateLine, label), QM_REPLY_FIELD(desktop::DaemonStateLine, port),
    QM_REPLY_FIELD(desktop::DaemonStateLine, state));
template <>
inline constexpr auto describe<desktop::RetryMessage> =
    record<desktop::RetryMessage>("RetryMessage", QM_REPLY_FIELD(desktop::RetryMessage, message));
template <>
inline constexpr auto describe<desktop::GpuNotAsked> = record<desktop::GpuNotAsked>(
    "GpuNotAsked", QM_REPLY_FIELD(desktop::GpuNotAsked, ok), QM_REPLY_FIELD(desktop::GpuNotAsked, why));

template <>
inline constexpr auto describe<desktop::VoiceModelView> = record<desktop::VoiceModelView>(
    "VoiceModelView", QM_REPLY_FIELD(desktop::VoiceModelView, bytes_expected),
    QM_REPLY_FIELD(desktop::VoiceModelView, bytes_present), QM_REPLY_FIELD(desktop::VoiceModelView, line),
    QM_REPLY_FIELD(desktop::VoiceModelView, ready), QM_REPLY_FIELD(desktop::VoiceModelView, working));

}  // namespace qm::codec
