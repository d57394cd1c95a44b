#include "core-lib/integrations/rounds/reviewer_run.h"

#include <exception>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/codex_command.h"
#include "core-lib/integrations/fence/round_fence.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/services/config/config_service.h"
#include "base/text.h"
#include "core/models/agent_launch.h"
#include "core/models/config_record.h"

namespace qm::rounds {

namespace {

// What the reviewer may never do: edit or write files, or call the system's
// tools by any of the names its tool server or its command line go by.
constexpr std::string_view kReviewerDenied[] = {
    "Edit",
    "Write",
    "NotebookEdit",
    "mcp__lurewell",
    "mcp__tallyfern",
    "Bash(lurewell tool:*)",
    "Bash(tallyfern tool:*)",
    "PowerShell(lurewelld tool:*)",
    "PowerShell(tallyfernd tool:*)",
    "Bash(lurewelld tool:*)",
    "Bash(tallyfernd tool:*)",
};

}  // namespace

std::string reviewer_permission_settings() {
  json::Value deny = json::Value::array();
  for (std::string_view rule : kReviewerDenied) deny.push_back(json::Value(std::string(rule)));
  json::Value permissions = json::Value::object();
  permissions["deny"] = std::move(deny);
  json::Value settings = json::Value::object();
  settings["permissions"] = std::move(permissions);
  return json::to_text(settings);
}

Result<std::string> claude_review_command(std::string_view prompt) {
  auto program = agents::find_claude_cli();
  if (!program) return qm::fail(std::string(kClaudeReviewerMissing));
  const models::AppConfig config = config::load_config().value_or(models::default_app_config());
  models::AgentLaunch launch = models::agent_launch_for(config);
  launch.prompt = std::string(prompt);
  launch.agent_program = *program;
  launch.local_base_url = agents::round_local_model_url();
  if (auto ollama = integrations::ollama::locate_ollama_binary())
    launch.ollama_program = base::lossy_utf8(ollama->string());
  launch.ollama_port = integrations::ollama::ollama_port();
  launch.extra_args = agents::write_session_settings(kReviewerSessionName, reviewer_permission_settings());
  return models::agent_print_command(launch);
}

Result<std::string> reviewer_command_line(std::string_view prompt) {
  auto config = config::load_config();
  if (config && config->agent_harness == models::AgentHarnessKind::codex) {
    auto program = agents::resolve_program("codex");
    if (!program) return qm::fail(std::string(kCodexReviewerMissing));
    return agents::codex_exec_command(*program, prompt, "read-only", false);
  }
  return claude_review_command(prompt);
}

Result<platform::CapturedRun> launch_reviewer_line(const std::string& line, const std::filesystem::path& folder,
                                                   std::chrono::milliseconds limit) {
  // The reviewer reads words an agent wrote: it runs in the same fence as
  // every round.
  auto config = config::load_config();
  const bool codex = config && config->agent_harness == models::AgentHarnessKind::codex;
  return agents::run_fenced_line(kReviewerSessionName, folder,
                                 codex ? agents::AgentHome::codex : agents::AgentHome::claude, line, folder, limit,
                                 agents::agents_fence_host());
}

Result<std::string> run_reviewer(const std::string& line, const std::filesystem::path& vault_root,
                                 std::chrono::milliseconds limit, const ReviewerLaunch& launch) {
  Result<platform::CapturedRun> run = qm::fail("no run");
  try {
    run = launch(line, vault_root, limit);
  } catch (const std::exception& e) {
    return qm::fail(std::string("the review pass stopped: ") + e.what());
  }
  if (!run) return qm::fail("the review pass could not start: " + run.error().display());
  if (run->timed_out) return qm::fail("the review pass took more than 15 minutes");
  std::string out = base::lossy_utf8(run->out);
  if (!run->status.success() && base::trim(out).empty())
    return qm::fail("the review pass failed: " + std::string(base::trim(base::lossy_utf8(run->err))));
  return out;
}

}  // namespace qm::rounds
