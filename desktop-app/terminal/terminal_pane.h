// The terminal pane's one pseudo-terminal session: a tmux client attached to
// one of this system's own sessions on the system's tmux server, its output
// relayed to the page as "session:data" chunks and one "session:exit", the
// person's keys written back, and the pane's size passed on.
//
// Rules a caller must know:
// - Opening always ends the session before it (after the working folder is
//   settled and the daemon asked to pre-answer the agent's first-run
//   questions); a refused folder leaves the open session as it was.
// - Only the multiplexer can be started, only to attach, and only to a
//   session named as this application names its own: the page names a
//   session, never a program line to run.
// - Each slot of pty::Session is taken under its own lock, one after the
//   other; the reader thread owns the reading end alone.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-app/dispatch/app_context.h"
#include "platform/error.h"

namespace qm::desktop {

// One chunk of output at most, in bytes.
inline constexpr std::size_t kPaneChunkBytes = 8192;

// Output bytes as UTF-8 text, chunk by chunk: a character cut at a chunk's
// end is held back and completed by the next chunk (so "❯" and box-drawing
// characters stay whole); every ill-formed sequence reads as U+FFFD.
class PaneTextDecoder {
 public:
  std::string decode(std::string_view bytes);
  // Bytes held back from the last chunk (0 to 3).
  std::size_t held() const { return held_.size(); }

 private:
  std::string held_;
};

// The session a page-given attachment names, when `program` is the
// multiplexer (by file name: "tmux", "psmux" or "psmux.exe") and `args` are
// exactly "attach-session" (or "attach"), "-t" and a name of one of this
// application's sessions (agents::is_app_session_name); the refusal text
// otherwise.
qm::Result<std::string> attached_session_name(std::string_view program, const std::vector<std::string>& args);

// Opens the pane on the session: "<program> <args joined by blanks>" (as
// the caller gave them), or the failure text.
qm::Result<std::string> open_agent_pty(AppContext& app, const std::string& window, const std::string& program,
                                       const std::vector<std::string>& args, std::uint16_t cols, std::uint16_t rows,
                                       const std::optional<std::string>& workspace);

// Ends whatever is open (the tmux client, not the tmux session). Never fails.
void close_pty_session(pty::Session& session);

// The writer slot: every byte, under the slot's lock; nothing when empty.
void write_pty_session(pty::Session& session, std::string_view data);
// The line and "\r"; "no session is open" when the slot is empty.
qm::Result<void> send_pty_line(pty::Session& session, std::string_view line);
void resize_pty_session(pty::Session& session, std::uint16_t cols, std::uint16_t rows);

// Asks the daemon to end the tmux session of that name.
qm::Result<void> end_multiplexer_session(std::string_view name);

// The name check of the terminal commands: "not a session name: " and the
// name as a quoted literal when it is not 1 to 199 letters, digits, "-",
// "." and "_".
qm::Result<void> terminal_session_name(std::string_view name);

// A terminal program of the person's desktop and the words after which it
// takes the program to run, one argument each.
struct ConsoleTerminal {
  std::filesystem::path program;
  std::vector<std::string> before;
};

// The person's terminal: Debian's chosen one (x-terminal-emulator), else
// xdg-terminal-exec, else the terminal of the desktop named in
// `desktop` (XDG_CURRENT_DESKTOP: GNOME, KDE, XFCE, MATE, LXQt), else
// xterm; `find` looks a program up on the search path. None when no such
// terminal is installed.
std::optional<ConsoleTerminal> find_console_terminal(
    std::string_view desktop, const std::function<std::optional<std::filesystem::path>(std::string_view)>& find);

// The argument list of a console window following a session outside the
// application: the terminal, then the attach command as its own words
// (with the multiplexer's own variable cleared), never a shell line.
std::vector<std::string> console_attach_command(const ConsoleTerminal& terminal, const std::string& program,
                                                const std::vector<std::string>& args);

}  // namespace qm::desktop
