// The outside programs the set-up screens list: the configured coding agent,
// tmux and git, each found or missing, with how to install it here.
//
//   for (const Prerequisite& p : list_prerequisites()) show(p.label, p.status);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/services/program_lookup.h"
#include "core/models/config_settings.h"
#include "core/models/status_replies.h"

namespace qm::services {

struct Prerequisite {
  std::string id;
  std::string label;
  std::optional<std::string> path;
  std::string status;  // "installed", "missing" or "unknown"
  std::string install_hint;
  std::string install_note;
  std::string install_url;
};

// The rows for the agent in use, each looked up with `lookup`;
// `daemon_program` (the running executable, none when unknown) makes the
// codex hint run this program's own install-engine.
std::vector<Prerequisite> prerequisites_for(models::AgentHarnessKind agent,
                                            const std::optional<std::string>& daemon_program,
                                            const std::function<ProgramLookup(std::string_view)>& lookup);

// The rows for the configured agent (Claude Code when the configuration
// cannot be read), looked up on this machine. Blocking.
std::vector<Prerequisite> list_prerequisites();
std::optional<Prerequisite> find_prerequisite(std::string_view id);

// The row as the daemon's reply carries it, and that as JSON.
models::PrerequisiteTool prerequisite_tool(const Prerequisite& p);
json::Value prerequisite_json(const Prerequisite& p);

}  // namespace qm::services
