#include "core-lib/integrations/agents/agent_program.h"

#include <unistd.h>

#include <filesystem>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/program_lookup.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/processes.h"
#include "platform/program_guard.h"

namespace qm::agents {
namespace {

constexpr std::string_view kAgentProgramLog = "quillmoor::integrations::claude::program";

}  // namespace

std::optional<std::string> resolve_program(std::string_view name) { return services::resolve_program(name); }

models::AgentHarnessKind agent_harness() {
  auto config = config::load_config();
  return config ? config->agent_harness : models::AgentHarnessKind::claude;
}

std::optional<std::string> find_claude_cli() {
  if (auto path = resolve_program("claude")) {
    log::info(kAgentProgramLog, "✓ Claude CLI at {}", *path);
    return path;
  }
  log::warn(kAgentProgramLog,
            "Claude CLI not found - looked in the usual install directories, on PATH, and via the login shell");
  return std::nullopt;
}

std::optional<std::string> find_agent_cli() {
  if (agent_harness() == models::AgentHarnessKind::codex) return resolve_program("codex");
  return find_claude_cli();
}

std::string agent_not_installed_message() {
  return std::string(agent_harness() == models::AgentHarnessKind::codex ? kCodexNotInstalled : kClaudeNotInstalled);
}

std::string resolve_claude_at_spawn(std::string_view program_at_start) {
  std::error_code ec;
  // The path found at start still holds the agent, unless a round could
  // have put something else there since (the guard logs that).
  if (!program_at_start.empty() && std::filesystem::is_regular_file(std::string(program_at_start), ec) &&
      !platform::program_start_refusal(std::string(program_at_start)))
    return std::string(program_at_start);
  if (auto found = find_claude_cli()) {
    log::info(kAgentProgramLog, "Claude Code resolved at spawn: {} (the daemon started with \"{}\")", *found,
              program_at_start);
    return *found;
  }
  return std::string(program_at_start);
}

std::optional<std::string> executable_folder() {
  const auto exe = platform::current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  std::string text = base::lossy_utf8(exe->parent_path().string());
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace qm::agents
