#include "core-lib/integrations/rounds/session_calls.h"

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/services/config/config_service.h"

namespace qm::rounds {

std::mutex& round_start_lock() {
  static std::mutex lock;
  return lock;
}

Result<std::vector<std::string>> list_sessions_blocking() { return agents::tmux_session_host()->list_sessions(); }

Result<std::string> start_round_session_locked(std::string_view agent_program, std::string_view round_id,
                                               std::string_view prompt, const std::filesystem::path& vault) {
  std::lock_guard lock(round_start_lock());
  return agents::tmux_session_host()->start_session(
      agent_program, agents::RoundRequest{
                         .kind = std::string(round_id), .vault_folder = vault.string(), .prompt = std::string(prompt)});
}

Result<std::string> find_agent_program() {
  auto config = config::load_config();
  if (config && config->agent_harness == models::AgentHarnessKind::codex) {
    if (auto codex = agents::resolve_program("codex")) return *codex;
    return fail("the Codex program was not found");
  }
  if (auto claude = agents::find_claude_cli()) return *claude;
  return fail("the Claude Code program was not found");
}

}  // namespace qm::rounds
