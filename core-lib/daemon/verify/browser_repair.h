// The agent session that repairs browser automation for the browser check:
// the prompt it gets, how its result file is read, the one line of its screen
// the setup screen shows, and the ending of sessions that are no longer
// needed. Repair sessions are the rounds of kind "browser-verify", so their
// names are "tf-browser-verify-<vault tag>-<seconds>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "codec/json_value.h"
#include "core-lib/integrations/node_runtime.h"

namespace qm::daemon {

inline constexpr std::string_view kRepairRoundKind = "browser-verify";

// The prompt: the result file's path, the person's language (none for
// English), the Node.js in use, and whether the agent is Codex (which gets
// a browser already started by the daemon).
std::string browser_check_prompt(std::string_view result_file, const std::optional<std::string>& language,
                                 const integrations::NodeRuntime& node, bool codex);

// The result file as read at one poll.
struct RepairParsed {
  json::Value value;
};
// Not JSON, but unchanged since the previous poll: {"ok": false, "detail":
// the first 2000 characters}.
struct RepairSettled {
  json::Value value;
};
struct RepairNotYet {};
using RepairRead = std::variant<RepairParsed, RepairSettled, RepairNotYet>;

// JSON after a byte-order mark is dropped, or after lone backslashes are
// doubled (an unescaped Windows path); else settled once a non-blank text
// repeats; else not yet.
RepairRead classify_result_file(std::string_view text, const std::optional<std::string>& previous);

// The first `limit` characters (not bytes) of a UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit);

// The last meaningful line of an agent's screen (its prompt box, status
// hints, busy lines and tips skipped), at most 140 characters.
std::optional<std::string> screen_last_line(std::string_view screen);
// The same for a live session's pane; none when tmux cannot tell.
std::optional<std::string> browser_session_last_line(std::string_view session);

// Kills every repair session (of any vault), logged with `kind`.
void reap_browser_sessions(std::string_view kind);
// Kills this vault's repair sessions when the daemon shuts down.
void reap_browser_sessions_on_shutdown();

// Kills the session it holds when it goes, unless disarmed.
class BrowserSessionGuard {
 public:
  BrowserSessionGuard() = default;
  BrowserSessionGuard(const BrowserSessionGuard&) = delete;
  BrowserSessionGuard& operator=(const BrowserSessionGuard&) = delete;
  ~BrowserSessionGuard() { reap(); }
  void set(std::string name) { name_ = std::move(name); }
  void disarm() { name_.reset(); }
  void reap();

 private:
  std::optional<std::string> name_;
};

}  // namespace qm::daemon
