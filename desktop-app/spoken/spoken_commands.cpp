// Commands of spoken material and the system at work: the history, the
// listen window, clips, microphone checks, processing, queue, timeline.
#include <chrono>

#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/spoken/listen_window.h"
#include "desktop-app/spoken/microphone_checks.h"
#include "desktop-app/daemon_screen/processing_screen.h"
#include "desktop-app/setup/setup_skip.h"
#include "desktop-app/spoken/timeline_screen.h"
#include "desktop-app/spoken/tonewell_frame.h"
#include "desktop-app/spoken/transcription_history.h"
#include "desktop-app/spoken/vault_reveal.h"

namespace qm::desktop {

namespace {

CommandResult done_or(std::expected<void, std::string> step) {
  if (!step) return std::unexpected(step.error());
  return json::Value();
}

// ---- The listen window ----

CommandResult listen_audio(CommandInput& in) {
  return done_or(listen_audio_body(shell_listen_ops(in.app.shell), in.args.text("id"), in.args.bytes("bytes"),
                                   in.args.text("mime"), in.args.number("duration")));
}

CommandResult listen_cancel(CommandInput& in) {
  return done_or(listen_cancel_body(shell_listen_ops(in.app.shell), in.args.text("id")));
}

CommandResult listen_current(CommandInput&) { return listen_current_answer(); }

CommandResult listen_started(CommandInput& in) { return done_or(listen_started_body(in.args.text("id"))); }

CommandResult listen_words(CommandInput& in) {
  return listen_words_answer(in.args.opt_u64("waiting").value_or(0), in.args.opt_text("folder"), in.args.opt_text("locale"));
}

// ---- Microphone checks ----

CommandResult mic_probe_enabled_answer(CommandInput&) { return json::Value(mic_probe_enabled()); }

CommandResult mic_probe_report(CommandInput& in) {
  write_mic_probe_report(in.args.text("report"));
  return json::Value();
}

CommandResult microphone_report(CommandInput& in) {
  std::optional<std::uint32_t> inputs;
  if (auto n = in.args.opt_u64("webviewInputs")) inputs = static_cast<std::uint32_t>(*n);
  return microphone_report_of(inputs, in.args.opt_text("getusermediaError"), read_mic_facts());
}

// ---- Vault files and the first question ----

CommandResult screen_reveal(CommandInput& in) { return done_or(reveal_in_vault(in.args.text("path"))); }

CommandResult skip_setup_question(CommandInput&) { return skip_first_setup_question(); }

// ---- Processing and the GPU queue ----

CommandResult screen_daemon_post(CommandInput& in) { return processing_post(in.args.text("path"), in.args.json("body")); }

CommandResult screen_daemon_state(CommandInput& in) { return daemon_state_line(read_processing_daemon(in.app.owned)); }

CommandResult screen_gpu(CommandInput&) { return gpu_screen(); }

CommandResult screen_processing(CommandInput& in) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return processing_screen(read_processing_daemon(in.app.owned), now.count());
}

// ---- Timeline and the year cursor ----

CommandResult screen_timeline(CommandInput&) { return timeline_screen(); }

CommandResult screen_timeline_rows(CommandInput& in) {
  return timeline_rows(in.args.opt_i64("year"), in.args.text_list("types"), in.args.boolean("onlyFailed"),
                       in.args.text("query"));
}

CommandResult screen_year_applies(CommandInput& in) { return year_applies(in.args.text("target"), in.args.text("title")); }

CommandResult screen_years(CommandInput&) { return year_strip(); }

// ---- The dezozodirud history ----

CommandResult tw_first_run_words(CommandInput&) { return tonewell_first_run_words(); }

CommandResult tw_history(CommandInput& in) {
  ensure_progress_relay(in.app.shell);
  return transcription_history();
}

CommandResult tw_open_requests(CommandInput&) { return open_transcription_requests(); }

CommandResult tw_row_action(CommandInput& in) {
  return done_or(history_row_action(in.args.text("action"), in.args.text("path"), in.args.opt_text("language")));
}

CommandResult tw_row_words(CommandInput&) { return history_row_words(); }

CommandResult tw_shell(CommandInput&) { return tonewell_shell(); }

CommandResult tw_stop_label(CommandInput& in) { return json::Value(stop_label(in.args.u64("secs"))); }

constexpr NamedBody kSpokenBodies[] = {
    {"listen_audio", listen_audio},     {"listen_cancel", listen_cancel}, {"listen_current", listen_current},
    {"listen_started", listen_started}, {"listen_words", listen_words},
    {"mic_probe_enabled", mic_probe_enabled_answer}, {"mic_probe_report", mic_probe_report},
    {"microphone_report", microphone_report},
    {"screen_daemon_post", screen_daemon_post},
    {"screen_daemon_state", screen_daemon_state},
    {"screen_gpu", screen_gpu},
    {"screen_processing", screen_processing},
    {"screen_reveal", screen_reveal},
    {"screen_timeline", screen_timeline},
    {"screen_timeline_rows", screen_timeline_rows},
    {"screen_year_applies", screen_year_applies},
    {"screen_years", screen_years},
    {"skip_setup_question", skip_setup_question},
    {"tw_first_run_words", tw_first_run_words},
    {"tw_history", tw_history},
    {"tw_open_requests", tw_open_requests},
    {"tw_row_action", tw_row_action},
    {"tw_row_words", tw_row_words},
    {"tw_shell", tw_shell},
    {"tw_stop_label", tw_stop_label},
};

}  // namespace

// Sorted by name.
BodyList spoken_bodies() { return kSpokenBodies; }

}  // namespace qm::desktop
