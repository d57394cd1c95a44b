// Commands of the account: sign-in, the data session, problem reports, demo
// data sets, first-run and setup-question files.
#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/http_client.h"
#include "core-lib/utils/text.h"
#include "desktop-app/account/account_signin.h"
#include "desktop-app/daemon_link/app_log.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/account/data_session.h"
#include "desktop-app/setup/demo_sets.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/account/problem_report.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/setup/setup_files.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/windows/vault_windows.h"
#include "desktop-app/daemon_link/vault_folders.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr std::size_t kNoteReadCap = 16u * 1024u * 1024u;

CommandResult done(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return json::Value();
}

// The hand-over runs on a thread of its own, so that the page's answer does
// not wait for the daemon.
void hand_over_in_background() { std::thread(hand_data_session_to_daemon).detach(); }

// ---- Account ----

CommandResult account(CommandInput& in) { return account_screen(in.args.opt_text("locale").value_or("en")); }

CommandResult account_send_code_body(CommandInput& in) { return done(account_send_code(in.args.text("email"))); }

CommandResult account_set_favour(CommandInput& in) {
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return std::unexpected(std::string("the daemon is not running, so that could not be saved"));
  // A daemon that does not answer must not hold the command for ever (the
  // typed call's 30 seconds).
  auto reply = daemon_post_to(*port, models::routes::kAsksSilence,
                              models::AsksSilenceBody{.silenced = !in.args.boolean("asking"), .reason = "user"});
  if (!reply) return std::unexpected(reply.error());
  if (reply->is_object()) {
    const json::Value* ok = reply->find("ok");
    if (ok != nullptr && ok->is_bool() && ok->as_bool()) return json::Value();
    if (const json::Value* error = reply->find("error"); error != nullptr && error->is_string()) {
      return std::unexpected(std::string(error->as_string().view()));
    }
  }
  return std::unexpected(std::string("not saved"));
}

CommandResult account_sign_out(CommandInput&) {
  forget_account_sign_in();
  hand_over_in_background();
  return json::Value();
}

CommandResult account_verify_body(CommandInput& in) {
  if (auto signed_in = account_verify(in.args.text("email"), in.args.text("code")); !signed_in) {
    return std::unexpected(signed_in.error());
  }
  hand_over_in_background();
  return json::Value();
}

// ---- First run and the setup card ----

CommandResult answer_setup_question(CommandInput& in) {
  const fs::path vault = vault_root_dir();
  if (auto answered = answer_setup_question_in(vault, in.args.text("text")); !answered) {
    return std::unexpected(answered.error());
  }
  return first_run_facts();
}

CommandResult ask_setup_question(CommandInput&) {
  auto stamp = ask_setup_question_in(vault_root_dir());
  if (!stamp) return std::unexpected(stamp.error());
  return json::Value(*stamp);
}

std::optional<std::string> note_transcript(std::string_view note) {
  const std::size_t heading = note.find("## Transcription");
  if (heading == std::string_view::npos) return std::nullopt;
  std::string text(utils::trim(note.substr(heading + std::string_view("## Transcription").size())));
  if (text.empty()) return std::nullopt;
  return text;
}

void mark_voice_proven() {
  auto marker = voice_proven_marker_path();
  std::error_code ec;
  if (!marker || fs::exists(*marker, ec)) return;
  fs::create_directories(marker->parent_path(), ec);
  if (auto written = utils::write_file_atomically(*marker, "proven\n"); !written) {
    append_app_log("voice", "could not write " + marker->string() + ": " + written.error().display());
  }
}

CommandResult clip_transcript(CommandInput& in) {
  ensure_progress_relay(in.app.shell);
  const std::string given = in.args.text("filePath");
  // The page names the note: only a note inside the vault's folders is read.
  auto admitted = services::VaultFence::for_registry(vault_root_dir() / "Registry").admit(given, services::FenceAct::read);
  if (!admitted) return std::unexpected(admitted.error().display());
  std::ifstream file(*admitted, std::ios::binary);
  if (!file) return std::unexpected(fmt::format("{}: {}", given, std::generic_category().message(errno)));
  std::string note(kNoteReadCap, '\0');
  file.read(note.data(), static_cast<std::streamsize>(note.size()));
  note.resize(static_cast<std::size_t>(file.gcount()));

  std::string status;
  for (std::size_t start = 0; start < note.size();) {
    std::size_t end = note.find('\n', start);
    if (end == std::string::npos) end = note.size();
    const std::string_view line(note.data() + start, end - start);
    if (line.starts_with("audio_status:")) {
      status = std::string(utils::trim(line.substr(13)));
      break;
    }
    start = end + 1;
  }
  json::Value out = json::Value::object();
  out["audio_status"] = status;
  if (status == "done") {
    if (auto transcript = note_transcript(note)) {
      mark_voice_proven();
      out["transcript"] = *transcript;
      out["progress_percent"] = json::Value();
      out["stage"] = json::Value();
      return out;
    }
  }
  // Paths keep their case here: two notes may differ only in it.
  const auto entry = progress_entry_of(given);
  out["transcript"] = json::Value();
  out["progress_percent"] =
      entry && entry->progress_percent && std::isfinite(*entry->progress_percent) ? json::Value(*entry->progress_percent)
                                                                                   : json::Value();
  out["stage"] = entry && entry->status ? json::Value(*entry->status) : json::Value();
  return out;
}

CommandResult first_answer_question_close(CommandInput&) {
  write_first_run_marker("question_closed");
  return json::Value();
}

CommandResult first_answer_question_open(CommandInput&) { return json::Value(first_answer_question_waits()); }


CommandResult first_run_reached(CommandInput&) { return json::Value(); }

CommandResult merged_answer_body(CommandInput& in) {
  return json::Value(merged_answer(in.args.opt_text("existing").value_or(""), in.args.text("transcript")));
}

CommandResult submit_clip_body(CommandInput& in) {
  ensure_progress_relay(in.app.shell);
  return submit_clip(in.args.bytes("bytes"), in.args.text("mime"), in.args.opt_boolean("answersSetup") == true);
}

CommandResult attach_file_body(CommandInput& in) {
  return attach_file(in.args.text("card"), in.args.text("name"), in.args.bytes("bytes"),
                     in.args.opt_text("locale").value_or("en"));
}

// ---- Engine and sessions ----

CommandResult agent_engine_choose(CommandInput& in) { return change_agent_engine(in.args.text("engine")); }

CommandResult engine_download_bytes_body(CommandInput&) {
  auto bytes = engine_download_bytes();
  return bytes ? json::Value(*bytes) : json::Value();
}

CommandResult engine_gate_body(CommandInput&) { return engine_gate(); }

CommandResult sessions_page_body(CommandInput&) { return sessions_page(); }

CommandResult start_first_work_body(CommandInput&) {
  auto started = start_first_work();
  if (!started) return std::unexpected(started.error());
  return json::Value(*started);
}

// ---- Demo data sets ----

CommandResult demo_offer_body(CommandInput& in) { return demo_offer(in.args.text("placement")); }

CommandResult money_demo_leave(CommandInput& in) {
  if (!chosen_vault() || !demo_household_if_present(vault_root_dir())) {
    return std::unexpected(std::string(kNotTheHousehold));
  }
  append_app_log("demo", "leaving the made-up household; its window closes");
  // The person goes back to the primary copy's window.
  for (const WindowRecord& window : list_vault_windows()) {
    if (window.primary) {
      bring_window_forward(window);
      break;
    }
  }
  AppContext& app = in.app;
  app.shell.post([&app] { quit_application(app); });
  return json::Value();
}

CommandResult provision_demo_body(CommandInput&) { return provision_demo(); }

// ---- Problem reports ----

CommandResult problem_report_open_body(CommandInput& in) {
  return problem_report_open(in.args.text("place"), in.args.opt_text("period"), in.args.opt_boolean("answers") == true,
                             in.args.opt_text("locale").value_or("en"));
}

CommandResult problem_report_preview_body(CommandInput& in) {
  return problem_report_preview(in.args.opt_text("description"));
}

CommandResult problem_report_screenshot_body(CommandInput& in) {
  return problem_report_screenshot(in.app.shell, in.window, in.args.opt_text("locale").value_or("en"));
}

CommandResult problem_report_submit_body(CommandInput& in) {
  ProblemReport report;
  report.description = in.args.text("description");
  report.email = in.args.opt_text("email");
  report.place = in.args.opt_text("place");
  report.period = in.args.opt_text("period");
  report.screenshot = in.args.opt_text("screenshot");
  report.report_ref = in.args.opt_text("reportRef");
  report.locale = in.args.opt_text("locale");
  report.follow_up_offered = in.args.opt_boolean("followUpOffered") == true;
  report.follow_up = in.args.opt_boolean("followUp") == true;
  return problem_report_submit(report);
}

constexpr NamedBody kBodies[] = {
    {"account", account},
    {"account_send_code", account_send_code_body},
    {"account_set_favour", account_set_favour},
    {"account_sign_out", account_sign_out},
    {"account_verify", account_verify_body},
    {"agent_engine_choose", agent_engine_choose},
    {"answer_setup_question", answer_setup_question},
    {"ask_setup_question", ask_setup_question},
    {"attach_file", attach_file_body},
    {"clip_transcript", clip_transcript},
    {"demo_offer", demo_offer_body},
    {"engine_download_bytes", engine_download_bytes_body},
    {"engine_gate", engine_gate_body},
    {"first_answer_question_close", first_answer_question_close},
    {"first_answer_question_open", first_answer_question_open},
    {"first_run_reached", first_run_reached},
    {"merged_answer", merged_answer_body},
    {"money_demo_leave", money_demo_leave},
    {"problem_report_open", problem_report_open_body},
    {"problem_report_preview", problem_report_preview_body},
    {"problem_report_screenshot", problem_report_screenshot_body},
    {"problem_report_submit", problem_report_submit_body},
    {"provision_demo", provision_demo_body},
    {"sessions_page", sessions_page_body},
    {"start_first_work", start_first_work_body},
    {"submit_clip", submit_clip_body},
};

}  // namespace

// Sorted by name.
BodyList account_bodies() { return kBodies; }

}  // namespace qm::desktop
