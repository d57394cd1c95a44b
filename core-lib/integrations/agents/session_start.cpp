#include "core-lib/integrations/agents/session_start.h"

#include <ctime>

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/automation_port_check.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_command.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/fence/round_fence.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/agents/shell_line.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/home_guard/session_rules.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/agent_launch.h"

namespace qm::agents {

namespace {

constexpr std::string_view kSessionStartLog = "quillmoor::integrations::claude::start";

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::optional<std::string> parent_text(std::string_view program) {
  std::filesystem::path p{std::string(program)};
  if (!p.has_parent_path()) return std::nullopt;
  return base::lossy_utf8(p.parent_path().string());
}

// The agent's search path: the executable's folder (where the daemon's own
// program for agents lies), then the agent program's folder.
std::string session_search_path(std::string_view program) {
  return prepend_path_entry(tool_search_path({parent_text(program)}, false), executable_folder(), false);
}

// The automation browser is started before every Codex session; true when it
// was started.
bool start_automation_browser_for(std::string_view name) {
  auto program = resolve_program("browser-automation");
  if (!program) {
    log::warn(kSessionStartLog,
              "codex: could not start the automation Chrome before {}: could not run browser-automation: not found",
              name);
    return false;
  }
  platform::SpawnOptions opts;
  opts.program = *program;
  opts.args = {"launch"};
  opts.out = opts.err = platform::Stdio::null;
  auto run = platform::run_captured(opts, std::chrono::seconds(90));
  if (!run) {
    log::warn(kSessionStartLog,
              "codex: could not start the automation Chrome before {}: could not run browser-automation: {}", name,
              run.error().display());
    return false;
  }
  if (run->timed_out || !run->status.success()) {
    log::warn(kSessionStartLog, "codex: could not start the automation Chrome before {}: {}", name,
              run->timed_out ? std::string("browser-automation launch did not finish within 90 s")
                             : fmt::format("browser-automation launch exited {}", run->status.code));
    return false;
  }
  log::info(kSessionStartLog, "codex: started the automation Chrome before {}", name);
  return true;
}

void add_root(std::vector<std::string>& roots, std::string root) {
  if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
}

}  // namespace

Result<std::string> start_interactive_session(std::string_view agent_program, const std::filesystem::path& vault) {
  std::string name = interactive_session_name(base::lossy_utf8(vault.string()), now_seconds());
  if (auto fenced = agent_sandbox_ready(); !fenced) return fail(fenced.error());
  auto config = config::load_config();
  if (config && config->agent_harness == models::AgentHarnessKind::codex)
    return start_codex_session(name, "", vault, std::nullopt, false);
  make_round_agent_home(AgentHome::claude, agents_fence_host());
  if (auto gap = claude_onboarding_gap())
    return fail(fmt::format(
        "Claude Code has not finished its own first-run setup ({}). Open Terminal, run `claude` once, and answer its "
        "questions.",
        *gap));
  auto tmux = tmux_binary();
  if (!tmux) return fail(tmux.error());
  std::string program = resolve_claude_at_spawn(agent_program);
  std::string command;
  if (auto again = config::load_config()) {
    models::AgentLaunch launch = models::agent_launch_for(*again);
    launch.agent_program = program;
    launch.local_base_url = round_local_model_url();
    // The session's own settings carry the home guard's rules.
    launch.extra_args = write_session_settings(name, services::home_guard::home_guard_session_rules());
    command = models::agent_session_command(launch);
  } else {
    command = single_quoted(kSessionShell, program);
  }
  if (auto launched =
          start_fenced_agent_session(*tmux, name, vault, session_search_path(program), command, AgentHome::claude);
      !launched)
    return fail(launched.error());
  log::info(kSessionStartLog, "✓ interactive session started: {}", name);
  return name;
}

Result<std::string> start_codex_session(std::string_view name, std::string_view prompt,
                                        const std::filesystem::path& folder,
                                        const std::optional<std::filesystem::path>& sentinel, bool unattended) {
  if (auto fenced = agent_sandbox_ready(); !fenced) return fail(fenced.error());
  auto program = resolve_program("codex");
  if (!program)
    return fail(
        "Codex CLI is not installed, so the round was not started. Install it (`npm i -g @openai/codex`) and sign in "
        "with `codex login`.");
  make_round_agent_home(AgentHome::codex, agents_fence_host());
  if (codex_signed_in() == SignInState::signed_out)
    return fail(
        "Codex is not signed in, so the round was not started. Run `codex login` and sign in with your ChatGPT "
        "account.");
  if (auto trusted = trust_codex_project(folder); !trusted)
    log::warn(kSessionStartLog, "codex: could not pre-trust {} ({}); the trust prompt will be answered in the pane",
              folder.string(), trusted.error().display());
  if (auto mirrored = mirror_skills_for_codex(folder); !mirrored)
    log::warn(kSessionStartLog, "codex: could not put the skills where Codex reads them: {}",
              mirrored.error().display());
  // The session is told the browser is its own only when the port check
  // confirms it.
  std::string told(prompt);
  if (start_automation_browser_for(name)) {
    const bool confirmed = automation_port_confirmed();
    if (!confirmed)
      log::warn(
          kSessionStartLog,
          "codex: the automation port is not confirmed as this account's Chrome; the session is not told to trust "
          "it");
    told = codex_prompt_with_browser(prompt, confirmed);
  }

  auto tmux = tmux_binary();
  if (!tmux) return fail(tmux.error());
  log::info(kSessionStartLog, "Creating tmux session (codex): {}", name);

  std::map<std::string, std::string> extra_env;
  if (sentinel) extra_env["QM_COMPLETION_SENTINEL"] = base::lossy_utf8(sentinel->string());
  if (unattended) extra_env["QM_UNATTENDED_SESSION"] = "1";
  // Codex starts its tool servers with only the variables it is told of:
  // told the round's own places, they write there and not where the fence
  // keeps them out.
  for (auto& [variable, value] : round_own_variables(folder, name, agents_fence_host()))
    extra_env[variable] = std::move(value);

  std::vector<std::string> roots;
  if (sentinel && sentinel->has_parent_path()) roots.push_back(base::lossy_utf8(sentinel->parent_path().string()));
  if (auto home = base::home_dir()) roots.push_back(base::lossy_utf8((*home / ".browser-automation").string()));
  add_root(roots, base::lossy_utf8(base::vault_cache_dir().string()));
  add_root(roots, base::lossy_utf8(base::app_logs_dir().string()));
  add_root(roots, base::lossy_utf8(base::app_temp_dir().string()));
  if (auto config_folder = config::configuration_folder()) add_root(roots, base::lossy_utf8(config_folder->string()));

  auto servers = read_project_mcp_servers(folder);
  CodexLaunch launch{*program, told, servers, roots, extra_env, true, false};
  std::string command = codex_session_command(launch);
  std::string line;
  if (unattended) line += env_assignment(kSessionShell, "QM_UNATTENDED_SESSION", "1");
  line += env_assignment(kSessionShell, "PSExecutionPolicyPreference", "Bypass");
  if (sentinel) line += env_assignment(kSessionShell, "QM_COMPLETION_SENTINEL", base::lossy_utf8(sentinel->string()));
  line += command;

  std::int64_t started = now_seconds();
  if (auto launched =
          start_fenced_agent_session(*tmux, name, folder, session_search_path(*program), line, AgentHome::codex);
      !launched)
    return fail(launched.error());
  if (sentinel) record_codex_transcript(name, started);
  log::info(kSessionStartLog,
            "✓ Codex session spawned: '{}' with {} MCP server(s) (attach with: '{}' -L {} attach -t {})", name,
            servers.size(), *tmux, kTmuxServerName, name);
  return std::string(name);
}

}  // namespace qm::agents
