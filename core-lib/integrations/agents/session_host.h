// The one object through which the rest of the system reaches the agents'
// tmux sessions: start, list, type into, kill and read them. Beside it,
// open_interactive_session hands a message to the person's own session,
// reusing a live one or starting a new one, and a few small functions do
// what a caller needs beyond the object (is tmux here, the plain pane text,
// one key press). Modules outside core-lib/integrations/agents/ reach tmux
// only through this header; the multiplexer module behind it is the agents'
// own.
//
//   auto host = tmux_session_host();
//   auto names = host->list_round_sessions();
//   if (names && !names->empty()) (void)host->kill_session(names->front());
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::agents {

struct Delivered {};
struct Held {
  std::string reason;
};
struct Forked {
  std::string landed_in;
};
struct Failed {
  Error error;
};
using SendOutcome = std::variant<Delivered, Held, Forked, Failed>;

class ReadyTmuxClient;
struct RoundRequest {
  std::string kind;
  std::string vault_folder;
  std::string prompt;
  // A client connected beforehand that makes the session (see
  // look_for_live_round_session); none: one is started for it.
  std::shared_ptr<ReadyTmuxClient> ready_client = nullptr;
};
struct InteractiveRequest {
  std::string vault_folder;
};
using SessionRequest = std::variant<RoundRequest, InteractiveRequest>;

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual std::string name() const = 0;
  virtual Result<std::string> start_session(std::string_view agent_program, const SessionRequest& request) = 0;
  virtual Result<std::vector<std::string>> list_sessions() = 0;
  virtual Result<std::vector<std::string>> list_round_sessions() = 0;
  virtual SendOutcome send_text(std::string_view session, std::string_view text) = 0;
  virtual Result<void> kill_session(std::string_view session) = 0;
  virtual Result<std::string> capture_pane(std::string_view session) = 0;
};

std::unique_ptr<SessionHost> tmux_session_host();

// Whether tmux is to be had on this machine, so that sessions can start.
bool session_host_found();
// A name the application gives a session of its own: its rounds' names and
// the short-lived setup steps' names its page chooses, 1 to 199 ASCII
// letters, digits, "-", "." and "_" (nothing tmux reads as target syntax
// once the name is addressed exactly, as "=name").
bool is_app_session_name(std::string_view name);
// A tmux client attached to one of the application's sessions on the
// system's server, for a terminal the caller provides; any other name is
// refused.
Result<platform::SpawnOptions> attach_client_command(std::string_view session);
// Runs tmux once on the system's server with these arguments (never through
// a shell) and hands back how it ended and what it wrote; a failure only
// when it could not be run. Targets are the caller's: address a session as
// "=name" so that tmux matches no other.
Result<platform::CapturedRun> run_system_tmux(std::vector<std::string> args);
// Whether the system's server holds the session `target` names (address it
// as "=name"), as `tmux has-session` answers; a failure only when tmux could
// not be run. With no socket of the server where a client looks for it
// there is no server, so no session: answered without running tmux, which
// screens that ask every few seconds would otherwise pay a few ms for.
Result<bool> system_tmux_has_session(std::string_view target);
// The plain text of a session's pane, colours dropped; empty on any failure
// (tmux missing among them).
std::string session_pane_text(std::string_view session);
// Presses one named key ("C-u", "Enter") in a session's pane; a failure is
// dropped.
void press_session_key(std::string_view session, std::string_view key);
// Types `text` into a session and presses Enter, as SessionHost::send_text
// does, but leaves noting the moment of typing to the caller, which notes it
// with its own clock reading.
Result<void> type_into_session(std::string_view session, std::string_view text);
// `text` as typing delivers it to a pane: C0 control characters other than
// tab and line feed dropped.
std::string text_as_typed(std::string_view text);

// The live interactive session of this vault (its pane runs the agent, not a
// bare shell), the greatest name first; or a new one. The message is typed on
// a detached thread once the agent shows its input box (90 s at most).
Result<std::string> open_interactive_session(std::string_view agent_program, const std::filesystem::path& vault,
                                             std::string_view message, bool reuse);
inline Result<std::string> reuse_interactive_session(std::string_view agent_program, const std::filesystem::path& vault,
                                                     std::string_view message) {
  return open_interactive_session(agent_program, vault, message, true);
}

// Waits up to 90 s, polling every 700 ms, for Claude Code's input box, then
// types the message.
void deliver_review_note(const std::string& session, const std::string& message);

}  // namespace qm::agents
