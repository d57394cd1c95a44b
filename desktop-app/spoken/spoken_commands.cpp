// Commands of spoken material and the system at work: the history, the
// listen window, clips, microphone checks, processing, queue, timeline.
#include <chrono>

#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/spoken/listen_window.h"
#include "desktop-app/spoken/microphone_checks.h"
#include "desktop-app/daemon_screen/processing_screen.h"
#include "desktop-app/setup/setup_files.h"
#include "desktop-app/setup/setup_skip.h"
#include "desktop-app/spoken/timeline_screen.h"
#include "desktop-app/spoken/tonewell_frame.h"
#include "desktop-app/spoken/transcription_history.h"
#include "desktop-app/spoken/vault_reveal.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct ListenAudioArgs {
  std::string id;
  ArgBytes bytes;
  std::string mime;
  double duration;
};
// `reason`: the window cannot record, and says why; the daemon is told so
// and the window stays up until the person ends it.
struct ListenCancelArgs {
  std::string id;
  std::optional<std::string> reason;
};
struct ListenWordsArgs {
  std::optional<std::uint64_t> waiting;
  std::optional<std::string> folder;
  std::optional<std::string> locale;
};
struct MicProbeReportArgs {
  std::string report;
};
struct MicrophoneReportArgs {
  std::optional<std::uint32_t> webview_inputs;
  std::optional<std::string> getusermedia_error;
};
struct ScreenDaemonPostArgs {
  std::string path;
  std::optional<json::Value> body;
};
struct ScreenTimelineRowsArgs {
  std::optional<std::int32_t> year;
  std::vector<std::string> types;
  bool only_failed;
  std::string query;
};
struct ScreenYearAppliesArgs {
  std::string target;
  std::string title;
};
// `since`: the version of the history the page holds ("" for none);
// `from` and `count`: the part of its rows the page draws now (all
// without a count).
struct TwHistoryArgs {
  std::optional<std::string> since;
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> count;
};
struct TwRowActionArgs {
  std::string action;
  std::string path;
  std::optional<std::string> language;
};
struct TwStopLabelArgs {
  std::uint64_t secs;
};
// The arguments of a command that takes none.
struct NoSpokenArgs {};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ListenAudioArgs> = record<desktop::ListenAudioArgs>(
    "ListenAudioArgs", field(&desktop::ListenAudioArgs::id, "id"), field(&desktop::ListenAudioArgs::bytes, "bytes"),
    field(&desktop::ListenAudioArgs::mime, "mime"), field(&desktop::ListenAudioArgs::duration, "duration"));
template <>
inline constexpr auto describe<desktop::ListenCancelArgs> =
    record<desktop::ListenCancelArgs>("ListenCancelArgs", field(&desktop::ListenCancelArgs::id, "id"),
                                      field(&desktop::ListenCancelArgs::reason, "reason"));
template <>
inline constexpr auto describe<desktop::ListenWordsArgs> = record<desktop::ListenWordsArgs>(
    "ListenWordsArgs", field(&desktop::ListenWordsArgs::waiting, "waiting"),
    field(&desktop::ListenWordsArgs::folder, "folder"), field(&desktop::ListenWordsArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::MicProbeReportArgs> =
    record<desktop::MicProbeReportArgs>("MicProbeReportArgs", field(&desktop::MicProbeReportArgs::report, "report"));
template <>
inline constexpr auto describe<desktop::MicrophoneReportArgs> = record<desktop::MicrophoneReportArgs>(
    "MicrophoneReportArgs", field(&desktop::MicrophoneReportArgs::webview_inputs, "webviewInputs"),
    field(&desktop::MicrophoneReportArgs::getusermedia_error, "getusermediaError"));
template <>
inline constexpr auto describe<desktop::ScreenDaemonPostArgs> =
    record<desktop::ScreenDaemonPostArgs>("ScreenDaemonPostArgs", field(&desktop::ScreenDaemonPostArgs::path, "path"),
                                          field(&desktop::ScreenDaemonPostArgs::body, "body"));
template <>
inline constexpr auto describe<desktop::ScreenTimelineRowsArgs> = record<desktop::ScreenTimelineRowsArgs>(
    "ScreenTimelineRowsArgs", field(&desktop::ScreenTimelineRowsArgs::year, "year"),
    field(&desktop::ScreenTimelineRowsArgs::types, "types"),
    field(&desktop::ScreenTimelineRowsArgs::only_failed, "onlyFailed"),
    field(&desktop::ScreenTimelineRowsArgs::query, "query"));
template <>
inline constexpr auto describe<desktop::ScreenYearAppliesArgs> = record<desktop::ScreenYearAppliesArgs>(
    "ScreenYearAppliesArgs", field(&desktop::ScreenYearAppliesArgs::target, "target"),
    field(&desktop::ScreenYearAppliesArgs::title, "title"));
template <>
inline constexpr auto describe<desktop::TwHistoryArgs> = record<desktop::TwHistoryArgs>(
    "TwHistoryArgs", field(&desktop::TwHistoryArgs::since, "since"), field(&desktop::TwHistoryArgs::from, "from"),
    field(&desktop::TwHistoryArgs::count, "count"));
template <>
inline constexpr auto describe<desktop::TwRowActionArgs> = record<desktop::TwRowActionArgs>(
    "TwRowActionArgs", field(&desktop::TwRowActionArgs::action, "action"),
    field(&desktop::TwRowActionArgs::path, "path"), field(&desktop::TwRowActionArgs::language, "language"));
template <>
inline constexpr auto describe<desktop::NoSpokenArgs> = record<desktop::NoSpokenArgs>("NoSpokenArgs");
template <>
inline constexpr auto describe<desktop::TwStopLabelArgs> =
    record<desktop::TwStopLabelArgs>("TwStopLabelArgs", field(&desktop::TwStopLabelArgs::secs, "secs"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

// ---- The listen window ----

qm::Result<void> listen_audio(CommandInput& in, const ListenAudioArgs& a) {
  return listen_audio_body(shell_listen_ops(in.app.shell), a.id, a.bytes.data, a.mime, a.duration);
}

qm::Result<void> listen_cancel(CommandInput& in, const ListenCancelArgs& a) {
  if (a.reason) return listen_unable_body(shell_listen_ops(in.app.shell), a.id, *a.reason);
  return listen_cancel_body(shell_listen_ops(in.app.shell), a.id);
}

qm::Result<std::optional<ListenCurrentReply>> listen_current(CommandInput&) { return listen_current_reply(); }

qm::Result<void> listen_started(CommandInput&, const IdArgs& a) { return listen_started_body(a.id); }

qm::Result<ListenWordsReply> listen_words(CommandInput&, const ListenWordsArgs& a) {
  return listen_words_reply(a.waiting.value_or(0), a.folder, a.locale);
}

// ---- Microphone checks ----

qm::Result<bool> mic_probe_enabled_answer(CommandInput&) { return mic_probe_enabled(); }

qm::Result<void> mic_probe_report(CommandInput&, const MicProbeReportArgs& a) {
  write_mic_probe_report(a.report);
  return {};
}

qm::Result<MicrophoneReport> microphone_report_body(CommandInput&, const MicrophoneReportArgs& a) {
  return microphone_report(a.webview_inputs, a.getusermedia_error, read_mic_facts());
}

// ---- Vault files and the first question ----

qm::Result<void> screen_reveal(CommandInput&, const PathArgs& a) { return reveal_in_vault(a.path); }

qm::Result<FirstRunFacts> skip_setup_question(CommandInput&) { return skip_first_setup_question(); }

qm::Result<FirstRunFacts> confirm_setup_answer(CommandInput&) {
  if (auto confirmed = confirm_setup_answer_in(vault_root_dir()); !confirmed) return qm::fail(confirmed.error());
  return first_run_facts();
}

// ---- Processing and the GPU queue ----

qm::Result<ProcessingPostAnswer> screen_daemon_post(CommandInput&, const ScreenDaemonPostArgs& a) {
  return processing_post(a.path, value_or_null(a.body));
}

qm::Result<DaemonStateLine> screen_daemon_state(CommandInput& in) {
  return daemon_state_line(read_processing_daemon(in.app.owned));
}

qm::Result<GpuScreenAnswer> screen_gpu(CommandInput&, const NoSpokenArgs&) { return gpu_screen(); }

qm::Result<void> screen_put_back(CommandInput&, const PathArgs& a) { return put_back_moved(a.path); }

qm::Result<ProcessingScreenReply> screen_processing(CommandInput& in) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return processing_screen(read_processing_daemon(in.app.owned), now.count());
}

// ---- Timeline and the year cursor ----

qm::Result<TimelineScreenReply> screen_timeline(CommandInput&, const NoSpokenArgs&) { return timeline_screen_reply(); }

qm::Result<TimelineRowsAnswer> screen_timeline_rows(CommandInput&, const ScreenTimelineRowsArgs& a) {
  return timeline_rows_reply(std::optional<std::int64_t>(a.year), a.types, a.only_failed, a.query);
}

qm::Result<YearAppliesReply> screen_year_applies(CommandInput&, const ScreenYearAppliesArgs& a) {
  return year_applies_reply(a.target, a.title);
}

qm::Result<YearStripReply> screen_years(CommandInput&, const NoSpokenArgs&) { return year_strip_reply(); }

// ---- The dezozodirud history ----

qm::Result<TonewellFirstRunWords> tw_first_run_words(CommandInput&, const NoSpokenArgs&) {
  return tonewell_first_run_words_reply();
}

// The text is the history's own, kept while nothing it is made of changed.
qm::Result<JsonReply<HistoryReply>> tw_history(CommandInput& in, const TwHistoryArgs& a) {
  std::optional<HistoryPart> part;
  if (a.count) part = HistoryPart{.from = a.from.value_or(0), .count = *a.count};
  auto text = transcription_history_text(a.since, part);
  if (!text) return qm::fail(text.error());
  in.written_reply = std::move(*text);
  return JsonReply<HistoryReply>{};
}

qm::Result<OpenRequestsReply> tw_open_requests(CommandInput&, const NoSpokenArgs&) {
  return open_transcription_requests();
}

qm::Result<void> tw_row_action(CommandInput&, const TwRowActionArgs& a) {
  return history_row_action(a.action, a.path, a.language);
}

qm::Result<HistoryWords> tw_row_words(CommandInput&, const NoSpokenArgs&) { return history_row_words_reply(); }

qm::Result<TonewellShellReply> tw_shell(CommandInput&, const NoSpokenArgs&) {
  return tonewell_shell_reply(tonewell_daemon_ok());
}

qm::Result<std::string> tw_stop_label(CommandInput&, const TwStopLabelArgs& a) { return stop_label(a.secs); }

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kSpokenBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/spoken/spoken_commands.inc"
#undef QM_COMMAND
};

}  // namespace

// Sorted by name.
BodyList spoken_bodies() { return kSpokenBodies; }

}  // namespace qm::desktop
