// The daemon screen's replies as records. The codec writes them; the page
// reads these keys and no others. Fields are declared in the byte order of
// their keys, the order the page has always received them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core/models/status_replies.h"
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
// What a round planted and the daemon moved out, with the line that says
// where it went.
struct MovedOutRow {
  agents::QuarantinedEntry entry;  // written in place
  std::string line;
  // It lay in the vault and was not put back yet: the person may put it
  // back (a row of the person's own entry the watch could not tell apart).
  bool can_put_back = false;
};
// The daemon's word that it cannot write the note folder: its kind
// ("missing", "read_only") and place, for the page to say in the person's
// language, and the daemon's own sentence for a kind the page does not know.
struct NotesProblemPart {
  std::string kind;
  std::string path;
  std::string text;
};
// The screen: its words, the daemon, what rounds planted and the daemon
// moved out, and (with an index) the counts.
struct ProcessingScreenReply {
  ProcessingCopy copy;
  ProcessingDaemonPart daemon;
  std::optional<std::vector<IndexCountRow>> failed;
  std::optional<std::int64_t> failed_total;
  // What the person has checked out instead of vault sync's branch, while
  // history is paused (the daemon's `history_paused`).
  std::optional<std::string> history_paused;
  std::string index;  // "missing" or "ok"
  std::vector<MovedOutRow> moved;
  std::optional<NotesProblemPart> notes_problem;
  std::optional<std::vector<IndexCountRow>> pending;
  // How many recordings wait for room to be filed (the daemon's `recordings_waiting`).
  std::optional<std::uint32_t> recordings_waiting;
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
// A maintenance job's start as the daemon answered it (its text when the
// answer is no JSON), handed on unchanged.
struct DaemonAnswerAsCame {
  json::Value reply;
};
using ProcessingPostAnswer = std::variant<RetryMessage, DaemonAnswerAsCame>;
// The scheduler could not be asked.
struct GpuNotAsked {
  bool ok = false;
  std::string why;
};
// A job of the scheduler's queue as the panel lists it: the daemon's item
// with its asset's name and how long it has waited.
struct GpuQueuedJob {
  std::string name;
  std::string wait;
  json::Object item;  // the item's other keys, as they came
};
// A job the scheduler did lately: the daemon's item with its asset's name.
struct GpuRecentJob {
  std::string name;
  json::Object item;  // the item's other keys, as they came
};
// The scheduler's reply as the panel shows it: its lists with each job
// that is an object named (the others as they came; a list is written
// back only when it has items), the queue's size and the running job in
// words, and what the twenty shown leave out. Each is left out when the
// reply gives nothing to say it from.
struct GpuScreenReply {
  std::optional<std::string> current_name;
  std::optional<std::string> more;
  std::optional<std::vector<json::Value>> queue_items;  // GpuQueuedJob, or an item as it came
  std::optional<std::string> queue_label;
  std::optional<std::vector<json::Value>> recent;  // GpuRecentJob, or an item as it came
  json::Object scheduler;                          // the reply's other keys, as they came
};
// A scheduler's reply that is no object, handed on as it came.
struct GpuReplyAsCame {
  json::Value reply;
};
using GpuScreenAnswer = std::variant<GpuNotAsked, GpuScreenReply, GpuReplyAsCame>;

// The plug-in's state as the daemon said it (its own keys and those of
// another build kept), with the install's reply when one was asked for
// (also a failed one, whose words the page shows; null otherwise) and
// whether the bundled version differs from the installed one.
struct ObsidianScreenReply {
  models::ObsidianStatusReply status;  // written in place
  std::optional<models::ObsidianInstallReply> result;
  bool update_available = false;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::ProcessingAction> = record<desktop::ProcessingAction>(
    "ProcessingAction", QM_REPLY_FIELD(desktop::ProcessingAction, body),
    QM_REPLY_FIELD(desktop::ProcessingAction, button), QM_REPLY_FIELD(desktop::ProcessingAction, path),
    QM_REPLY_FIELD(desktop::ProcessingAction, title));
template <>
inline constexpr auto describe<desktop::ProcessingCopy> = record<desktop::ProcessingCopy>(
    "ProcessingCopy", QM_REPLY_FIELD(desktop::ProcessingCopy, blurb),
    QM_REPLY_FIELD(desktop::ProcessingCopy, connected), QM_REPLY_FIELD(desktop::ProcessingCopy, failed_title),
    QM_REPLY_FIELD(desktop::ProcessingCopy, gpu_not_running), QM_REPLY_FIELD(desktop::ProcessingCopy, gpu_title),
    QM_REPLY_FIELD(desktop::ProcessingCopy, maintenance), QM_REPLY_FIELD(desktop::ProcessingCopy, maintenance_title),
    QM_REPLY_FIELD(desktop::ProcessingCopy, moved_blurb), QM_REPLY_FIELD(desktop::ProcessingCopy, moved_title),
    QM_REPLY_FIELD(desktop::ProcessingCopy, no_failed), QM_REPLY_FIELD(desktop::ProcessingCopy, now_processing),
    QM_REPLY_FIELD(desktop::ProcessingCopy, offline), QM_REPLY_FIELD(desktop::ProcessingCopy, pending_title),
    QM_REPLY_FIELD(desktop::ProcessingCopy, process), QM_REPLY_FIELD(desktop::ProcessingCopy, recently),
    QM_REPLY_FIELD(desktop::ProcessingCopy, retry), QM_REPLY_FIELD(desktop::ProcessingCopy, retry_all_row),
    QM_REPLY_FIELD(desktop::ProcessingCopy, retrying), QM_REPLY_FIELD(desktop::ProcessingCopy, review_blurb),
    QM_REPLY_FIELD(desktop::ProcessingCopy, review_empty), QM_REPLY_FIELD(desktop::ProcessingCopy, review_max),
    QM_REPLY_FIELD(desktop::ProcessingCopy, review_title), QM_REPLY_FIELD(desktop::ProcessingCopy, this_session),
    QM_REPLY_FIELD(desktop::ProcessingCopy, title), QM_REPLY_FIELD(desktop::ProcessingCopy, up_next));
template <>
inline constexpr auto describe<desktop::IndexCountRow> = record<desktop::IndexCountRow>(
    "IndexCountRow", QM_REPLY_FIELD(desktop::IndexCountRow, kind).omit_if_none(),
    QM_REPLY_FIELD(desktop::IndexCountRow, label), QM_REPLY_FIELD(desktop::IndexCountRow, value));
template <>
inline constexpr auto describe<desktop::ProcessingDaemonPart> = record<desktop::ProcessingDaemonPart>(
    "ProcessingDaemonPart", QM_REPLY_FIELD(desktop::ProcessingDaemonPart, can_stop),
    QM_REPLY_FIELD(desktop::ProcessingDaemonPart, mode_line), QM_REPLY_FIELD(desktop::ProcessingDaemonPart, online));
template <>
inline constexpr auto describe<desktop::MovedOutRow> = record<desktop::MovedOutRow>(
    "MovedOutRow", QM_REPLY_FIELD(desktop::MovedOutRow, entry).flattened(), QM_REPLY_FIELD(desktop::MovedOutRow, line),
    QM_REPLY_FIELD(desktop::MovedOutRow, can_put_back));
template <>
inline constexpr auto describe<desktop::NotesProblemPart> = record<desktop::NotesProblemPart>(
    "NotesProblemPart", QM_REPLY_FIELD(desktop::NotesProblemPart, kind),
    QM_REPLY_FIELD(desktop::NotesProblemPart, path), QM_REPLY_FIELD(desktop::NotesProblemPart, text));
template <>
inline constexpr auto describe<desktop::ProcessingScreenReply> = record<desktop::ProcessingScreenReply>(
    "ProcessingScreenReply", QM_REPLY_FIELD(desktop::ProcessingScreenReply, copy),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, daemon),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, failed).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, failed_total).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, history_paused).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, index), QM_REPLY_FIELD(desktop::ProcessingScreenReply, moved),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, notes_problem).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, pending).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, recordings_waiting).omit_if_none(),
    QM_REPLY_FIELD(desktop::ProcessingScreenReply, retry_all).omit_if_none());
template <>
inline constexpr auto describe<desktop::DaemonStateLine> = record<desktop::DaemonStateLine>(
    "DaemonStateLine", QM_REPLY_FIELD(desktop::DaemonStateLine, label), QM_REPLY_FIELD(desktop::DaemonStateLine, port),
    QM_REPLY_FIELD(desktop::DaemonStateLine, state));
template <>
inline constexpr auto describe<desktop::RetryMessage> =
    record<desktop::RetryMessage>("RetryMessage", QM_REPLY_FIELD(desktop::RetryMessage, message));
template <>
inline constexpr auto describe_enum<desktop::ProcessingPostAnswer> =
    variants<desktop::ProcessingPostAnswer>(
        "ProcessingPostAnswer", struct_variant<desktop::RetryMessage>("retry"),
        newtype_variant<desktop::DaemonAnswerAsCame>("as_came", &desktop::DaemonAnswerAsCame::reply))
        .untagged();
template <>
inline constexpr auto describe<desktop::GpuNotAsked> = record<desktop::GpuNotAsked>(
    "GpuNotAsked", QM_REPLY_FIELD(desktop::GpuNotAsked, ok), QM_REPLY_FIELD(desktop::GpuNotAsked, why));
template <>
inline constexpr auto describe<desktop::GpuQueuedJob> =
    record<desktop::GpuQueuedJob>("GpuQueuedJob", QM_REPLY_FIELD(desktop::GpuQueuedJob, name),
                                  QM_REPLY_FIELD(desktop::GpuQueuedJob, wait))
        .capture(&desktop::GpuQueuedJob::item);
template <>
inline constexpr auto describe<desktop::GpuRecentJob> =
    record<desktop::GpuRecentJob>("GpuRecentJob", QM_REPLY_FIELD(desktop::GpuRecentJob, name))
        .capture(&desktop::GpuRecentJob::item);
template <>
inline constexpr auto describe<desktop::GpuScreenReply> =
    record<desktop::GpuScreenReply>("GpuScreenReply",
                                    QM_REPLY_FIELD(desktop::GpuScreenReply, current_name).omit_if_none(),
                                    QM_REPLY_FIELD(desktop::GpuScreenReply, more).omit_if_none(),
                                    QM_REPLY_FIELD(desktop::GpuScreenReply, queue_items).omit_if_none(),
                                    QM_REPLY_FIELD(desktop::GpuScreenReply, queue_label).omit_if_none(),
                                    QM_REPLY_FIELD(desktop::GpuScreenReply, recent).omit_if_none())
        .capture(&desktop::GpuScreenReply::scheduler);
template <>
inline constexpr auto describe_enum<desktop::GpuScreenAnswer> =
    variants<desktop::GpuScreenAnswer>("GpuScreenAnswer", struct_variant<desktop::GpuNotAsked>("not_asked"),
                                       struct_variant<desktop::GpuScreenReply>("shown"),
                                       newtype_variant<desktop::GpuReplyAsCame>("as_came",
                                                                                &desktop::GpuReplyAsCame::reply))
        .untagged();
template <>
inline constexpr auto describe<desktop::ObsidianScreenReply> = record<desktop::ObsidianScreenReply>(
    "ObsidianScreenReply", QM_REPLY_FIELD(desktop::ObsidianScreenReply, status).flattened(),
    QM_REPLY_FIELD(desktop::ObsidianScreenReply, result),
    QM_REPLY_FIELD(desktop::ObsidianScreenReply, update_available));

template <>
inline constexpr auto describe<desktop::VoiceModelView> = record<desktop::VoiceModelView>(
    "VoiceModelView", QM_REPLY_FIELD(desktop::VoiceModelView, bytes_expected),
    QM_REPLY_FIELD(desktop::VoiceModelView, bytes_present), QM_REPLY_FIELD(desktop::VoiceModelView, line),
    QM_REPLY_FIELD(desktop::VoiceModelView, ready), QM_REPLY_FIELD(desktop::VoiceModelView, working));

}  // namespace qm::codec
