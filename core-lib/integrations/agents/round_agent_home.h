// Each round's own agent home. The agent writes its home while it runs (its
// state file, its sign-in as it refreshes it, shell snapshots, histories,
// caches); a home that every round wrote would carry what one round left
// into the next round's agent. So each round is given a home of its own,
// made fresh and private at its start in a folder that rounds do not see,
// and bound in its sandbox where its agent looks (the rounds' agent folder,
// <config>/claude, or where Codex looks for its home): there it covers the
// rounds' shared folder, which no round can then write. It is seeded with a
// copy of the sign-in only (Claude Code: .claude.json and .credentials.json;
// Codex: auth.json). Once the round has ended, only the sign-in is taken
// back, checked, into the shared folder, and the round's home goes, with
// the cgroups that held the round.
//
//   auto home = make_round_agent_home_for(name, AgentHome::claude);  // before the plan
//   ...                                                               // the round runs
//   take_back_round_agent_home(name);                                 // once it has ended
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/integrations/fence/agent_home.h"
#include "platform/error.h"

namespace qm::agents {

// The most a round's state file may hold when it is copied or taken back.
inline constexpr std::uint64_t kRoundStateMostBytes = std::uint64_t{16} << 20;
// The most a sign-in file (.credentials.json, auth.json) may hold.
inline constexpr std::uint64_t kRoundSignInMostBytes = std::uint64_t{1} << 20;

// The folder of the rounds' homes, in the sessions folder; hidden from
// every round. Only the path.
std::filesystem::path round_agent_homes_folder_path();
// The home of one session for that agent
// (agent-homes/<session>/claude or .../codex); only the path.
std::filesystem::path round_agent_home_path(std::string_view session_name, AgentHome agent);

// The rounds' shared home of that agent, which the daemon reads and keeps
// the sign-in in: "claude" or "codex" in the configuration folder.
std::optional<std::filesystem::path> shared_agent_home(AgentHome agent);

// Where the rounds' agent looks for its state: .claude.json in the rounds'
// shared agent folder; none without a configuration folder.
std::optional<std::filesystem::path> rounds_claude_state_place();

// Removes what is at the rounds' state place when it is no regular file (a
// link, FIFO or device that a round left there when rounds still wrote the
// shared folder), logged with `who`; never opens or follows it.
void clear_planted_claude_state(std::string_view who);

// The session's home for that agent, made anew (whatever an earlier session
// of this name left goes first) and seeded with the sign-in files of the
// shared home as they are now (Claude Code's state file from the daemon's
// own, {} when it has none yet).
Result<std::filesystem::path> make_round_agent_home_for(std::string_view session_name, AgentHome agent);

// The sign-in of a state value, checked: the "oauthAccount" object with only
// its text (at most 1 KiB each), true-or-false and number members, at most
// 64 of them; none when there is no such object.
std::optional<json::Value> checked_sign_in(const json::Value& state);

// Claude Code's credentials file, checked: {"claudeAiOauth": {...}} whose
// members are texts, numbers or lists of texts (at most 64 of them, each
// text at most 16 KiB); none for anything else.
std::optional<json::Value> checked_claude_credentials(const json::Value& credentials);

// Takes the sign-in back from the session's home into the shared one, then
// removes the session's home: of .claude.json the checked sign-in (when it
// differs), and .credentials.json or auth.json when the round's agent
// changed it and it is a regular file, not too large, of the expected
// shape. Anything else is refused and logged with the session's name.
void take_back_round_agent_home(std::string_view session_name);

// The name of one agent run outside tmux: `given` with this process's id
// and a count ("lwf-review-4242-3"), so that runs of two daemons never share
// a home; and the process a name of that form was made by.
std::string fenced_run_name(std::string_view given);
std::optional<int> fenced_run_process(std::string_view name);

// Holds a session's home as in use while it lives, for an agent run outside
// tmux (run_fenced_command), which the sweeper does not list as live: the
// sweeper's clean-up never takes such a home as left behind.
class RoundAgentHomeInUse {
 public:
  explicit RoundAgentHomeInUse(std::string session_name);
  ~RoundAgentHomeInUse();
  RoundAgentHomeInUse(const RoundAgentHomeInUse&) = delete;
  RoundAgentHomeInUse& operator=(const RoundAgentHomeInUse&) = delete;

 private:
  std::string name_;
};

// take_back_round_agent_home for every home of a session that is not live
// (`is_live`) and that has not changed for ten minutes: rounds that ended
// while no daemon ran, or that were reaped or crashed unseen.
void take_back_stale_round_agent_homes(const std::function<bool(const std::string&)>& is_live);

// The cgroups of this daemon's rounds that are not live (`is_live`) and that
// no task holds any more, removed at once (release_round_limits_left_empty):
// what a daemon that stops leaves of the rounds that ended since its
// sweeper last looked. Another daemon's rounds, and a round still running,
// keep theirs.
void release_limits_of_ended_rounds(const std::function<bool(const std::string&)>& is_live);

}  // namespace qm::agents
