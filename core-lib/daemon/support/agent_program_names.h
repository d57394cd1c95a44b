// Which coding agent the support paths start, and where its program is: the
// troubleshoot session, the report follow-up and the problem summary all
// name the configured agent the same way.
//
//   AgentProgramNames names = agent_program_names();   // {"claude", "Claude Code"}
//   auto program = find_named_agent_program(names);     // the path, or the reply saying why not
#pragma once

#include <expected>
#include <string>

#include "codec/json_value.h"

namespace qm::daemon {

// The agent's program name and the name the person knows it by: ("codex",
// "Codex") when Codex is configured, else ("claude", "Claude Code"), also
// when the configuration cannot be read.
struct AgentProgramNames {
  std::string program;
  std::string display;
};
AgentProgramNames agent_program_names();

// The agent's program path, or the reply that says why there is none:
// reason "missing" ("{} is not installed.") or "unknown" ("Could not
// establish whether {} is available.").
std::expected<std::string, json::Value> find_named_agent_program(const AgentProgramNames& names);

}  // namespace qm::daemon
