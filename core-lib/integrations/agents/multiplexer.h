// The terminal multiplexer (tmux) that the coding agents run in: which
// program to run, and the elementary operations on the system's sessions.
// This is the only module that builds tmux command lines, and every one goes
// to the system's own tmux server (kTmuxServerName). It belongs to the
// agents' modules: the rest of the system reaches tmux through
// session_host.h.
//
//   auto names = list_tmux_sessions();             // one list-sessions run
//   auto screen = capture_pane("tf-yours-v0a1b2c3d-1700000000");
//   auto sent = send_text("tf-yours-v0a1b2c3d-1700000000", "Carry on.");
//
// Rules a caller must know:
// - Every operation blocks: it runs tmux and waits; send_text sleeps between
//   checks (at least 300 ms). Async code runs them as blocking tasks.
// - tmux matches "-t name" by prefix and pattern, so every target is built by
//   session_target / pane_target as "=name" / "=name:", and kill, capture and
//   send accept only the system's own session names (is_own_session_name).
// - Text is typed with "send-keys -l --" in chunks of at most 8 KB: tmux
//   refuses longer commands, and reads a leading "-" as an option.
// - A pane that runs a bare shell (its agent ended) is never typed into.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/integrations/fence/fence_host.h"
#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::agents {

inline constexpr std::size_t kLiteralChunkBytes = 8192;

// The multiplexer program: tmux beside the executable when it can start a
// server, else the machine's; "tmux not found — …" when there is none.
Result<std::string> tmux_binary();

// The system's own tmux server: a socket named so in tmux's folder for this
// user (TMUX_TMPDIR, else /tmp), whatever server a terminal the daemon was
// started from uses. Rounds, the tool server and every terminal that looks
// at a round meet there; `tmux -L tallyfern attach -t <name>` shows one.
inline constexpr std::string_view kTmuxServerName = "tallyfern";

// tmux's folder of this user's sockets, found as tmux finds it: "tmux-<uid>"
// in TMUX_TMPDIR when that is set and leads to something, else in /tmp, each
// by its real path. A TMUX_TMPDIR that names nothing is passed over by tmux,
// so a server started then is in /tmp.
std::filesystem::path tmux_socket_folder();
// The socket of the system's server, where tmux makes it: "tallyfern" in
// tmux_socket_folder().
std::filesystem::path tmux_server_socket();
// False when nothing stands at that socket's path: no server runs, and a
// list of its sessions would only say so. Listing spawns a client; the
// periodic lists look here first.
bool tmux_server_may_run();

// A command for the program with `args`, addressed to the system's server
// ("-L tallyfern" first) and without an inherited TMUX, which would send a
// client to the server of the terminal the daemon was started from. The
// child inherits the rest of this process's environment and its folder.
// Standard output and error are piped.
platform::SpawnOptions tmux_command(std::string_view program, std::string_view session_name,
                                    std::vector<std::string> args);

// Runs a prepared command to its end (one minute at most).
Result<platform::CapturedRun> run_tmux(const platform::SpawnOptions& command);

// The commands of `args` (as tmux_command passes them on: a lone ";" between
// two commands, and "\;" ending an argument that ends in ";") written for
// tmux's command parser, which reads them back as the same arguments: each
// argument quoted whole. None when an argument is not valid UTF-8 or holds a
// control character, which the parser would not read back as they stand.
std::optional<std::string> tmux_command_text(const std::vector<std::string>& args);

// A tmux client started before its commands are ready: it starts and
// connects to the system's server while the caller makes them ready, and
// runs them from its standard input ("source-file -") once given, so that
// they begin without a client's own start in front of them. What they do,
// print and answer is what the same commands do run by tmux_command. A
// client dropped without commands runs nothing (it is killed before it reads
// any).
class ReadyTmuxClient {
 public:
  // None when the client cannot be started. A client that `lists` runs
  // "list-sessions -F #{session_name}" first, whose outcome `listing` gives.
  static std::optional<ReadyTmuxClient> start(std::string_view program, bool lists = false);
  // The outcome of its list-sessions, as that command run by tmux_command
  // ends (a client that lists only). When it failed (no server runs, for
  // one) the client is done, and `run` runs nothing.
  Result<platform::CapturedRun> listing();
  // Runs the commands of `command` (made by tmux_command for the same
  // program; one minute at most). None when nothing was run: the client could
  // not reach a server (none runs: a client of its own starts one), or the
  // commands cannot be written for the parser; the caller then runs
  // `command` itself. The client serves one run.
  std::optional<Result<platform::CapturedRun>> run(const platform::SpawnOptions& command);

 private:
  ReadyTmuxClient(platform::Child child, std::string program, bool lists)
      : child_(std::move(child)), program_(std::move(program)), lists_(lists) {}
  // Reads the client's output up to its mark that the server reads the
  // commands from it now; false when the client ended without one.
  bool reached_server();
  platform::Child child_;
  std::string program_;
  bool lists_ = false;
  bool marked_ = false;
  bool timed_out_ = false;
  std::string before_mark_;
  bool used_ = false;
};

// "=name": the session named exactly so. "=name:": its current pane.
std::string session_target(std::string_view name);
std::string pane_target(std::string_view name);

// The arguments of "send-keys -l" for `text`: "-l", "--" and the text, with a
// final ";" escaped so that tmux does not read it as a command separator.
std::vector<std::string> literal_keys_args(std::string_view name, std::string_view text);
// `text` cut into pieces of at most `max_bytes`, never inside a UTF-8 sequence.
std::vector<std::string_view> utf8_chunks(std::string_view text, std::size_t max_bytes);
// Types `text` literally, chunk by chunk; the first failing run ends it.
Result<void> type_literal(std::string_view program, std::string_view name, std::string_view text);
// Presses one named key ("Enter", "Escape", "C-u", "Down", "2"); the run's
// outcome is handed back for callers that look at it.
Result<platform::CapturedRun> press_key(std::string_view program, std::string_view name, std::string_view key);

// The names of this system's sessions ("tf-" and "qm-"), in tmux's order,
// without duplicates; empty when no server runs.
Result<std::vector<std::string>> list_tmux_sessions();
// The names kept from a list-sessions output.
std::vector<std::string> own_session_names(std::string_view list_output);
// list_tmux_sessions narrowed to this vault's sessions.
Result<std::vector<std::string>> list_round_sessions();
// Keeps the names that belong to the vault of `tag` (all names without one).
std::vector<std::string> sessions_of_vault(const std::vector<std::string>& names,
                                           const std::optional<std::string>& tag);

// The process each pane of this vault's sessions runs first (the round's
// launcher, which becomes its sandbox), by session name; empty when no
// server runs.
Result<std::vector<SessionPane>> list_round_session_panes();

Result<void> kill_tmux_session(std::string_view name);
// The pane of one of this vault's sessions, colours kept ("-e").
Result<std::string> capture_pane(std::string_view name);
// The plain pane text; empty on any failure.
std::string capture_pane_text(std::string_view program, std::string_view name);

// The program the pane runs in front ("#{pane_current_command}"), trimmed.
Result<std::string> pane_current_command(std::string_view program, std::string_view name);
// True for the name of a bare shell: the agent is not running.
bool is_bare_shell(std::string_view command);

// `text` without control characters other than tab and line feed: the C0
// ones, DEL and the C1 ones (U+0080 to U+009F).
std::string strip_control_characters(std::string_view text);

// How send_text waits; tests shorten it.
struct SendTiming {
  int attempts = 3;
  int checks = 10;
  std::chrono::milliseconds check_pause{300};
  std::chrono::milliseconds after_escape{400};
  std::chrono::milliseconds after_clear{200};
};

// Types the note into the session's input, checks that it arrived, presses
// Enter. Refused for names that are not the system's and for panes running a
// bare shell.
Result<void> send_text(std::string_view name, std::string_view text, const SendTiming& timing = {});

// Whether typed text shows on `after` compared with `before`.
bool typed_text_arrived(std::string_view text, std::string_view before, std::string_view after);

}  // namespace qm::agents
