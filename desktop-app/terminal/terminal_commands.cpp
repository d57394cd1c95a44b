// Commands of the terminal: the pane's session (open, attach, write, resize,
// a line, detach, end), a session in the console terminal, and the set-up
// steps' sessions.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/integrations/agents/session_host.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/terminal/step_sessions.h"
#include "desktop-app/terminal/terminal_pane.h"
#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct QmPaneAttachArgs {
  std::string name;
  std::uint16_t cols;
  std::uint16_t rows;
};
struct SessionOpenArgs {
  std::string program;
  std::vector<std::string> args;
  std::uint16_t cols;
  std::uint16_t rows;
  std::optional<std::string> workspace;
};
struct SessionResizeArgs {
  std::uint16_t cols;
  std::uint16_t rows;
};
struct SessionSendLineArgs {
  std::string line;
};
struct SessionWriteArgs {
  std::string data;
};
struct StepStartArgs {
  std::string name;
  std::string line;
  std::optional<std::string> workspace;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::QmPaneAttachArgs> = record<desktop::QmPaneAttachArgs>(
    "QmPaneAttachArgs", field(&desktop::QmPaneAttachArgs::name, "name"),
    field(&desktop::QmPaneAttachArgs::cols, "cols"), field(&desktop::QmPaneAttachArgs::rows, "rows"));
template <>
inline constexpr auto describe<desktop::SessionOpenArgs> = record<desktop::SessionOpenArgs>(
    "SessionOpenArgs", field(&desktop::SessionOpenArgs::program, "program"),
    field(&desktop::SessionOpenArgs::args, "args"), field(&desktop::SessionOpenArgs::cols, "cols"),
    field(&desktop::SessionOpenArgs::rows, "rows"), field(&desktop::SessionOpenArgs::workspace, "workspace"));
template <>
inline constexpr auto describe<desktop::SessionResizeArgs> =
    record<desktop::SessionResizeArgs>("SessionResizeArgs", field(&desktop::SessionResizeArgs::cols, "cols"),
                                       field(&desktop::SessionResizeArgs::rows, "rows"));
template <>
inline constexpr auto describe<desktop::SessionSendLineArgs> =
    record<desktop::SessionSendLineArgs>("SessionSendLineArgs", field(&desktop::SessionSendLineArgs::line, "line"));
template <>
inline constexpr auto describe<desktop::SessionWriteArgs> =
    record<desktop::SessionWriteArgs>("SessionWriteArgs", field(&desktop::SessionWriteArgs::data, "data"));
template <>
inline constexpr auto describe<desktop::StepStartArgs> = record<desktop::StepStartArgs>(
    "StepStartArgs", field(&desktop::StepStartArgs::name, "name"), field(&desktop::StepStartArgs::line, "line"),
    field(&desktop::StepStartArgs::workspace, "workspace"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

qm::Result<void> qm_pane_attach(CommandInput& in, const QmPaneAttachArgs& a) {
  const std::string name = a.name;
  bool white = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // ASCII blanks, and every character beyond ASCII (which the name rule
    // of the system's sessions refuses anyway, Unicode white space among them).
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c >= 0x80) white = true;
  }
  if (!name.starts_with("tf-dreamer-") || white) return qm::fail(name + " is not one of this app's dreamer sessions");
  close_pty_session(in.app.session);
  auto opened =
      open_agent_pty(in.app, in.window, "tmux", {"attach-session", "-t", name}, a.cols, a.rows, std::string("vault"));
  if (!opened) return qm::fail(opened.error());
  return {};
}

qm::Result<void> session_detach(CommandInput& in) {
  close_pty_session(in.app.session);
  return {};
}

qm::Result<void> session_end(CommandInput&, const NameArgs& a) { return end_multiplexer_session(a.name); }

qm::Result<std::string> session_open(CommandInput& in, const SessionOpenArgs& a) {
  return open_agent_pty(in.app, in.window, a.program, a.args, a.cols, a.rows, a.workspace);
}

qm::Result<void> session_resize(CommandInput& in, const SessionResizeArgs& a) {
  resize_pty_session(in.app.session, a.cols, a.rows);
  return {};
}

qm::Result<void> session_send_line(CommandInput& in, const SessionSendLineArgs& a) {
  return send_pty_line(in.app.session, a.line);
}

qm::Result<void> session_terminal(CommandInput&, const NameArgs& a) {
  const std::string name = a.name;
  if (auto ok = terminal_session_name(name); !ok) return qm::fail(ok.error());
  auto client = agents::attach_client_command(name);
  if (!client) return qm::fail(client.error().display());
  const decisions::TextLocale words = load_ui_words(std::nullopt);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const auto terminal = find_console_terminal(desktop != nullptr ? desktop : "", platform::find_on_search_path);
  if (!terminal) return qm::fail(ui_text("sessions", "terminal_missing", words));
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
    return qm::fail(
        ui_text("sessions", "terminal_failed", words, {{"program", terminal->program.filename().string()}}));
  }
  console->detach();
  return {};
}

qm::Result<void> session_write(CommandInput& in, const SessionWriteArgs& a) {
  write_pty_session(in.app.session, a.data);
  return {};
}

qm::Result<void> step_end_body(CommandInput&, const NameArgs& a) { return step_end(a.name); }

qm::Result<std::string> step_start_body(CommandInput&, const StepStartArgs& a) {
  return step_start(a.name, a.line, a.workspace);
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/terminal/terminal_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList terminal_bodies() { return kBodies; }

}  // namespace qm::desktop
