// What the daemon does to a running agent session from outside it, never
// through its pane (a key sent there would be the agent's input): words in
// its status line, and its end, whole.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace qm::agents {

// How wide the words of a session's status line may be.
inline constexpr std::size_t kStatusColumns = 50;

// Ends the agent session `session` whole: its sandbox killed first (every
// process inside goes with it), then its tmux session.
Result<void> end_agent_session(const std::string& session);

// Shows `words` in the status line of the session; no words: the line goes
// back to tmux's own. Logged where tmux refuses.
void show_in_status_line(const std::string& session, const std::string& words);

}  // namespace qm::agents
