#include "core-lib/services/prerequisites.h"

#include <fmt/core.h>

#include <system_error>

#include "codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "base/text.h"
#include "platform/processes.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

Prerequisite row(std::string_view id, const std::optional<std::string>& daemon_program) {
  Prerequisite p{.id = std::string(id),
                 .label = {},
                 .path = std::nullopt,
                 .status = "missing",
                 .install_hint = {},
                 .install_note = {},
                 .install_url = {}};
  if (id == "claude") {
    p.label = "Claude Code CLI";
    p.install_url = "https://docs.anthropic.com/en/docs/claude-code/setup";
    p.install_hint = "npm install -g @anthropic-ai/claude-code";
    p.install_note = "This needs Node.js 18 or later. Then sign in by running `claude` once.";
  } else if (id == "codex") {
    p.label = "Codex CLI";
    p.install_url = "https://github.com/openai/codex";
    if (daemon_program) {
      p.install_hint = fmt::format("{} install-engine codex", base::shell_single_quoted(*daemon_program));
      p.install_note =
          "Installs Codex for this app, with its own copy of Node.js if this computer has none. Then sign in with "
          "`codex login`.";
    } else {
      p.install_hint = "npm i -g @openai/codex";
      p.install_note = "This needs Node.js. Then sign in with `codex login`.";
    }
  } else if (id == "tmux") {
    p.label = "tmux";
    p.install_url = "https://github.com/tmux/tmux/wiki";
    p.install_hint = "sudo apt-get install tmux";
    p.install_note = "The agents run in tmux sessions. Without it, no agent session can start.";
  } else if (id == "git") {
    p.label = "Git";
    p.install_url = "https://git-scm.com/download/linux";
    p.install_hint = "sudo apt-get install git";
    p.install_note = "Git keeps the vault's history and lets the agents work on code.";
  }
  return p;
}

std::optional<std::string> running_exe() {
  const std::optional<fs::path> exe = platform::current_executable();
  if (!exe || exe->empty()) return std::nullopt;
  return exe->string();
}

}  // namespace

std::vector<Prerequisite> prerequisites_for(models::AgentHarnessKind agent,
                                            const std::optional<std::string>& daemon_program,
                                            const std::function<ProgramLookup(std::string_view)>& lookup) {
  std::vector<Prerequisite> rows;
  for (std::string_view id : {"claude", "codex", "tmux", "git"}) {
    if (id == "claude" && agent != models::AgentHarnessKind::claude) continue;
    if (id == "codex" && agent != models::AgentHarnessKind::codex) continue;
    Prerequisite p = row(id, daemon_program);
    const ProgramLookup found = lookup(id);
    if (const auto* f = std::get_if<ProgramFound>(&found)) {
      p.status = "installed";
      p.path = f->path;
    } else if (std::holds_alternative<ProgramUnknown>(found)) {
      p.status = "unknown";
    }
    rows.push_back(std::move(p));
  }
  return rows;
}

std::vector<Prerequisite> list_prerequisites() {
  Result<models::AppConfig> config = config::load_config();
  const models::AgentHarnessKind agent = config ? config->agent_harness : models::AgentHarnessKind::claude;
  return prerequisites_for(agent, running_exe(), [](std::string_view name) { return find_program(name); });
}

std::optional<Prerequisite> find_prerequisite(std::string_view id) {
  for (Prerequisite& p : list_prerequisites()) {
    if (p.id == id) return std::move(p);
  }
  return std::nullopt;
}

models::PrerequisiteTool prerequisite_tool(const Prerequisite& p) {
  return {.id = p.id,
          .install_hint = p.install_hint,
          .install_note = p.install_note,
          .install_url = p.install_url,
          .label = p.label,
          .path = p.path,
          .status = p.status};
}

json::Value prerequisite_json(const Prerequisite& p) { return codec::to_json_value(prerequisite_tool(p)); }

}  // namespace qm::services
