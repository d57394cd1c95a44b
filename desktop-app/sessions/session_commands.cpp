// Commands of terminal and step sessions, engines, round permissions, books
// and letters.
#include <cstdint>
#include <cstdlib>

#include "core-lib/integrations/agents/session_host.h"
#include "desktop-app/setup/agent_account.h"
#include "desktop-app/books/books_commands.h"
#include "desktop-app/books/books_view.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/sessions/round_permissions.h"
#include "desktop-app/daemon_link/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/ui_words.h"
#include "desktop-app/setup/engine_change.h"
#include "desktop-app/terminal/session_relays.h"
#include "desktop-app/sessions/sessions_overview.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/terminal/step_sessions.h"
#include "desktop-app/terminal/terminal_pane.h"
#include "desktop-app/sessions/voice_model.h"
#include "platform/child_process.h"

namespace qm::desktop {

namespace {

std::uint16_t pane_size(const Args& args, ArgKey key) { return static_cast<std::uint16_t>(args.u64(key)); }

CommandResult agent_engine_choice_body(CommandInput&) { return agent_engine_choice(); }

CommandResult claude_account_body(CommandInput& in) { return claude_account(in.args.opt_text("locale")); }

CommandResult engine_change_apply_body(CommandInput& in) {
  return engine_change_apply(in.args.text("backend"), load_ui_words(in.args.opt_text("locale")));
}

CommandResult engine_change_sheet_body(CommandInput& in) {
  return engine_change_sheet(in.args.opt_text("picked"), load_ui_words(in.args.opt_text("locale")));
}

CommandResult qm_pane_attach(CommandInput& in) {
  const std::string name = in.args.text("name");
  bool white = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // ASCII blanks, and every character beyond ASCII (which the name rule
    // of the system's sessions refuses anyway, Unicode white space among them).
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c >= 0x80) white = true;
  }
  if (!name.starts_with("tf-dreamer-") || white) return std::unexpected(name + " is not one of this app's dreamer sessions");
  close_pty_session(in.app.session);
  auto opened = open_agent_pty(in.app, in.window, "tmux", {"attach-session", "-t", name}, pane_size(in.args, "cols"),
                               pane_size(in.args, "rows"), std::string("vault"));
  if (!opened) return std::unexpected(opened.error());
  return json::Value();
}

CommandResult round_permission_remove(CommandInput& in) { return remove_round_permission(in.args.text("card")); }

CommandResult round_permissions(CommandInput& in) {
  auto reply = get_from_daemon(models::routes::kRoundPermissionsView.path);
  return round_permissions_view(reply ? std::optional<std::string>(std::move(*reply)) : std::nullopt,
                                load_ui_words(in.args.opt_text("locale")));
}

CommandResult session_detach(CommandInput& in) {
  close_pty_session(in.app.session);
  return json::Value();
}

CommandResult session_end(CommandInput& in) {
  auto ended = end_multiplexer_session(in.args.text("name"));
  if (!ended) return std::unexpected(ended.error());
  return json::Value();
}

CommandResult session_open(CommandInput& in) {
  auto opened = open_agent_pty(in.app, in.window, in.args.text("program"), in.args.text_list("args"),
                               pane_size(in.args, "cols"), pane_size(in.args, "rows"), in.args.opt_text("workspace"));
  if (!opened) return std::unexpected(opened.error());
  return json::Value(*opened);
}

CommandResult session_resize(CommandInput& in) {
  resize_pty_session(in.app.session, pane_size(in.args, "cols"), pane_size(in.args, "rows"));
  return json::Value();
}

CommandResult session_send_line(CommandInput& in) {
  auto sent = send_pty_line(in.app.session, in.args.text("line"));
  if (!sent) return std::unexpected(sent.error());
  return json::Value();
}

CommandResult session_start(CommandInput&) {
  auto started = start_own_session();
  if (!started) return std::unexpected(started.error());
  return json::Value(*started);
}

CommandResult session_terminal(CommandInput& in) {
  const std::string name = in.args.text("name");
  if (auto ok = terminal_session_name(name); !ok) return std::unexpected(ok.error());
  auto client = agents::attach_client_command(name);
  if (!client) return std::unexpected(client.error().display());
  const decisions::TextLocale words = load_ui_words(std::nullopt);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const auto terminal = find_console_terminal(desktop != nullptr ? desktop : "", platform::find_on_search_path);
  if (!terminal) return std::unexpected(ui_text("sessions", "terminal_missing", words));
  const std::vector<std::string> line = console_attach_command(*terminal, client->program.string(), client->args);
  platform::SpawnOptions options;
  options.program = line.front();
  options.args.assign(line.begin() + 1, line.end());
  options.outlives_parent = true;
  options.out = options.err = platform::Stdio::null;
  auto console = platform::Child::spawn(options);
  if (!console) {
    // The system's own words go to the log; the person is told what to do.
    append_app_log("terminal", "could not open " + line.front() + ": " + console.error().display());
    return std::unexpected(ui_text("sessions", "terminal_failed", words, {{"program", terminal->program.filename().string()}}));
  }
  console->detach();
  return json::Value();
}

CommandResult session_write(CommandInput& in) {
  write_pty_session(in.app.session, in.args.text("data"));
  return json::Value();
}

CommandResult sessions_overview_body(CommandInput& in) { return sessions_overview(in.args.opt_text("locale")); }

CommandResult skill_seeds_body(CommandInput&) { return skill_seeds(); }

CommandResult step_end_body(CommandInput& in) {
  auto ended = step_end(in.args.text("name"));
  if (!ended) return std::unexpected(ended.error());
  return json::Value();
}

CommandResult step_start_body(CommandInput& in) {
  auto started = step_start(in.args.text("name"), in.args.text("line"), in.args.opt_text("workspace"));
  if (!started) return std::unexpected(started.error());
  return json::Value();
}

// ---- Books and letters ----

std::string books_arg(CommandInput& in) { return in.args.text("books"); }
std::string period_arg(CommandInput& in) { return in.args.text("period"); }

CommandResult books_scopes_body(CommandInput& in) {
  return books_scopes(in.args.text("current"), in.args.opt_text("period"));
}

CommandResult favour_try_body(CommandInput& in) { return favour_try(period_arg(in)); }

CommandResult ledger_rows_body(CommandInput& in) {
  return ledger_rows_view(books_arg(in), period_arg(in), in.args.text("groupSep"), in.args.text("decimalSep"));
}

CommandResult letter_body(CommandInput& in) {
  return books_view_json(books_view(vault_root_dir(), books_arg(in), period_arg(in)));
}

CommandResult letter_ask_if_arrived_body(CommandInput& in) { return letter_ask_if_arrived(books_arg(in), period_arg(in)); }

CommandResult letter_go_ahead_body(CommandInput& in) {
  return letter_go_ahead(books_arg(in), period_arg(in), in.args.text("request"));
}

CommandResult letter_mark_filed_body(CommandInput& in) {
  return letter_mark_filed(books_arg(in), period_arg(in), in.args.text("activity"));
}

CommandResult letter_mark_received_body(CommandInput& in) { return letter_mark_received(books_arg(in), period_arg(in)); }
CommandResult letter_mark_sent_body(CommandInput& in) { return letter_mark_sent(books_arg(in), period_arg(in)); }
CommandResult letter_open_in_mail_body(CommandInput& in) { return letter_open_in_mail(books_arg(in), period_arg(in)); }
CommandResult letter_reveal_files_body(CommandInput& in) { return letter_reveal_files(books_arg(in), period_arg(in)); }
CommandResult letter_send_for_me_body(CommandInput& in) { return letter_send_for_me(books_arg(in), period_arg(in)); }
CommandResult letter_set_up_in_mail_body(CommandInput& in) { return letter_set_up_in_mail(books_arg(in), period_arg(in)); }

CommandResult material_review_body(CommandInput& in) {
  return material_review_view(books_arg(in), period_arg(in), in.args.text_map("decided"));
}

CommandResult open_document_body(CommandInput& in) {
  return open_document(books_arg(in), period_arg(in), in.args.text("key"));
}

CommandResult period_rail_body(CommandInput& in) { return period_rail(books_arg(in), period_arg(in)); }
CommandResult run_liveness_body(CommandInput& in) { return run_liveness(books_arg(in), period_arg(in)); }

CommandResult set_material_verdict_body(CommandInput& in) {
  return set_material_verdict(books_arg(in), period_arg(in), in.args.text("lineKey"), in.args.text("status"));
}

CommandResult steer_period_body(CommandInput& in) {
  return steer_period(books_arg(in), period_arg(in), in.args.text("text"), in.args.opt_text("status"));
}

CommandResult stepper_body(CommandInput& in) { return stepper(books_arg(in), period_arg(in)); }

CommandResult voice_model_remove_body(CommandInput&) { return json::Value(voice_model_remove()); }

// Sorted by name.
constexpr NamedBody kBodies[] = {
    {"agent_engine_choice", agent_engine_choice_body},
    {"books_scopes", books_scopes_body},
    {"claude_account", claude_account_body},
    {"engine_change_apply", engine_change_apply_body},
    {"engine_change_sheet", engine_change_sheet_body},
    {"favour_try", favour_try_body},
    {"ledger_rows", ledger_rows_body},
    {"letter", letter_body},
    {"letter_ask_if_arrived", letter_ask_if_arrived_body},
    {"letter_go_ahead", letter_go_ahead_body},
    {"letter_mark_filed", letter_mark_filed_body},
    {"letter_mark_received", letter_mark_received_body},
    {"letter_mark_sent", letter_mark_sent_body},
    {"letter_open_in_mail", letter_open_in_mail_body},
    {"letter_reveal_files", letter_reveal_files_body},
    {"letter_send_for_me", letter_send_for_me_body},
    {"letter_set_up_in_mail", letter_set_up_in_mail_body},
    {"material_review", material_review_body},
    {"open_document", open_document_body},
    {"period_rail", period_rail_body},
    {"qm_pane_attach", qm_pane_attach},
    {"round_permission_remove", round_permission_remove},
    {"round_permissions", round_permissions},
    {"run_liveness", run_liveness_body},
    {"session_detach", session_detach},
    {"session_end", session_end},
    {"session_open", session_open},
    {"session_resize", session_resize},
    {"session_send_line", session_send_line},
    {"session_start", session_start},
    {"session_terminal", session_terminal},
    {"session_write", session_write},
    {"sessions_overview", sessions_overview_body},
    {"set_material_verdict", set_material_verdict_body},
    {"skill_seeds", skill_seeds_body},
    {"steer_period", steer_period_body},
    {"step_end", step_end_body},
    {"step_start", step_start_body},
    {"stepper", stepper_body},
    {"voice_model_remove", voice_model_remove_body},
};

}  // namespace

BodyList session_bodies() { return kBodies; }

}  // namespace qm::desktop
