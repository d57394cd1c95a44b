// The blocking calls of the round machinery: listing the multiplexer's
// sessions, starting a round under the process-wide round start lock, and
// finding the coding agent's program. Each blocks on tmux or the disk:
// callers on the async runtime run them as blocking work.
//
//   auto name = start_round_session_locked(claude, "dreamer-weekly", prompt, vault);
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::rounds {

// Held around every round start of the daemon, so at most one round session
// is being started at any moment. The launcher also looks again for a live
// round while it holds it, so two triggers of one round start it once.
std::mutex& round_start_lock();

Result<std::vector<std::string>> list_sessions_blocking();

// start_round_session under the round start lock; its answer unchanged.
Result<std::string> start_round_session_locked(std::string_view agent_program, std::string_view round_id,
                                               std::string_view prompt, const std::filesystem::path& vault);

// "codex" resolved when the configuration names Codex as the harness; the
// Claude Code program otherwise, also when the configuration does not load.
Result<std::string> find_agent_program();

}  // namespace qm::rounds
