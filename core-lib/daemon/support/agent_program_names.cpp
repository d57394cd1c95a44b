#include "core-lib/daemon/support/agent_program_names.h"

#include <variant>

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/services/program_lookup.h"

namespace qm::daemon {

namespace {

json::Value program_failure(std::string_view reason, std::string error) {
  json::Object o;
  o["error"] = std::move(error);
  o["ok"] = false;
  o["reason"] = std::string(reason);
  return json::Value(std::move(o));
}

}  // namespace

AgentProgramNames agent_program_names() {
  if (agents::agent_harness() == models::AgentHarnessKind::codex) return {"codex", "Codex"};
  return {"claude", "Claude Code"};
}

std::expected<std::string, json::Value> find_named_agent_program(const AgentProgramNames& names) {
  const services::ProgramLookup found = services::find_program(names.program);
  if (std::holds_alternative<services::ProgramUnknown>(found))
    return std::unexpected(
        program_failure("unknown", "Could not establish whether " + names.display + " is available."));
  if (std::holds_alternative<services::ProgramNotFound>(found))
    return std::unexpected(program_failure("missing", names.display + " is not installed."));
  return std::get<services::ProgramFound>(found).path;
}

}  // namespace qm::daemon
