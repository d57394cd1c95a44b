// Which agent's home a round is given: Claude Code's configuration folder or
// Codex's home.
#pragma once

namespace qm::agents {

enum class AgentHome { claude, codex };

}  // namespace qm::agents
