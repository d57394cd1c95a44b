// Each round's own copy of Claude Code's state file. The agent rewrites its
// state file while it runs, so a round writes one; but the daemon reads its
// own at every start (the sign-in, the first-run flag, the trusted folders),
// so no round may write that one. Each round is given a copy of the
// daemon's, made at its start in a folder that rounds do not see, and bound
// in its sandbox where its agent looks (<config>/claude/.claude.json):
// there the copy covers the daemon's file, which no round can reach. Once
// the round has ended, only its sign-in is taken back from the copy, checked.
//
//   auto copy = make_round_claude_state(name);   // before the sandbox's plan
//   ...                                           // the round runs
//   take_back_round_claude_state(name);           // once it has ended
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/codec/json_value.h"
#include "platform/error.h"

namespace qm::agents {

// The most a round's copy may hold when it is taken back.
inline constexpr std::uint64_t kRoundStateMostBytes = std::uint64_t{16} << 20;

// The folder of the rounds' copies, in the sessions folder; hidden from
// every round. Only the path.
std::filesystem::path round_claude_states_folder_path();
// The copy of one session; only the path.
std::filesystem::path round_claude_state_path(std::string_view session_name);

// Where the rounds' agent looks for its state: .claude.json in the rounds'
// own agent folder; none without a configuration folder.
std::optional<std::filesystem::path> rounds_claude_state_place();

// Removes what is at the rounds' state place when it is no regular file (a
// link, FIFO or device an earlier round left there), logged with `who`;
// never opens or follows it.
void clear_planted_claude_state(std::string_view who);

// The session's copy, made anew from the daemon's state file as it is now
// ({} when it has none yet).
Result<std::filesystem::path> make_round_claude_state(std::string_view session_name);

// The sign-in of a state value, checked: the "oauthAccount" object with only
// its text (at most 1 KiB each), true-or-false and number members, at most
// 64 of them; none when there is no such object.
std::optional<json::Value> checked_sign_in(const json::Value& state);

// Takes the sign-in of the session's copy into the daemon's state file (when
// the copy has one and it differs), then removes the copy. A copy that is
// no regular file, is too large or is not JSON gives nothing back, and is
// logged with the session's name.
void take_back_round_claude_state(std::string_view session_name);

// take_back_round_claude_state for every copy of a session that is not live
// (`is_live`) and that has not changed for ten minutes: rounds that ended
// while no daemon ran.
void take_back_stale_round_claude_states(const std::function<bool(const std::string&)>& is_live);

}  // namespace qm::agents
