#include "core-lib/integrations/agents/round_start.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/fence/round_fence.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/agents/session_start.h"
#include "core-lib/integrations/agents/shell_line.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "core-lib/integrations/agents/unattended.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/home_guard/installer.h"
#include "core-lib/services/home_guard/session_rules.h"
#include "base/edition.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/agent_launch.h"
#include "platform/processes.h"

namespace qm::agents {

const std::string_view kVaultInspectionBlock =
    "### Inspecting the vault\nTwo of the app's tools (commands: `<app> tool <name> …`), and they answer different "
    "questions:\n- `explore_path` — *what is in here*: directory shape to a given depth, sizes and mtimes. The `ls "
    "-la` "
    "case.\n- `find_vault_files` — *where are all the X*: recursive, no depth limit, filename glob (`name: \"*.md\"`) "
    "and/or path substring (`path_contains: \"/questions/\"`). The `find -name` / `-path` case.\nRead file CONTENTS "
    "with the Read tool as usual.\nPrefer all of these over `find`/`ls`. The app's command is pre-allowed in this "
    "vault, so it runs where other shell commands are gated — on a local-model backend `--permission-mode auto` cannot "
    "classify shell commands and denies them, so a run built on `find`/`ls` stalls where one built on these proceeds. "
    "They also reach FDA-protected locations (external drives, the Photos library) that a shell command in this "
    "session cannot.";

namespace {

constexpr std::string_view kRoundStartLog = "quillmoor::integrations::claude::round";

// At most `max` bytes of `text`, cut back to the last whole character.
std::string_view head_bytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool checks_edition(std::string_view kind) {
  return kind.size() > 7 && (kind.starts_with("dreamer-") || kind.starts_with("utility-"));
}

std::optional<std::string> round_parent_text(std::string_view program) {
  std::filesystem::path p{std::string(program)};
  if (!p.has_parent_path()) return std::nullopt;
  return base::lossy_utf8(p.parent_path().string());
}

// The start second a new round's name carries: never one a round of the
// same kind and vault started with before in this process, so that a round
// started within the second of the one before it (ended meanwhile, say) does
// not take its name, and with it its done file and its transcript.
std::int64_t unused_start_second(const std::string& kind_and_vault, std::int64_t now_seconds) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::int64_t> last;
  std::lock_guard lock(mutex);
  auto [at, fresh] = last.try_emplace(kind_and_vault, now_seconds);
  if (!fresh) at->second = std::max(now_seconds, at->second + 1);
  return at->second;
}

}  // namespace

std::string round_session_name(std::string_view kind, std::string_view vault_folder, std::int64_t now_seconds) {
  return std::string(kSessionPrefix) + std::string(kind) + "-" + vault_tag(vault_folder) + "-" +
         std::to_string(now_seconds);
}

std::string completion_block(const std::filesystem::path& done_file) {
  return "---\nWhen you have COMPLETELY finished all work for this run — every file written, every question asked — "
         "signal that you are done. Do this once, as your very last action, after everything else.\n\nPreferred: run "
         "`tallyfernd tool signal_run_complete` (no arguments).\n\nOnly if that command is unavailable, run "
         "exactly:\n\n    touch '" +
         base::lossy_utf8(done_file.string()) + "'\n\nThis lets " + base::app_display_name() +
         " detect that the run finished and clean up the background session.";
}

std::string round_prompt(std::string_view prompt, const std::filesystem::path& done_file) {
  return std::string(prompt) + "\n\n" + std::string(kVaultInspectionBlock) + "\n\n" + completion_block(done_file);
}

bool round_kind_unattended(std::string_view kind) { return kind != "troubleshoot"; }

Result<std::string> start_round_session(std::string_view claude_at_start, std::string_view kind,
                                        std::string_view prompt, const std::filesystem::path& vault,
                                        std::optional<std::filesystem::path> hooks, ReadyTmuxClient* ready) {
  const std::string vault_text = base::lossy_utf8(vault.string());
  const std::string key = std::string(kind) + "\n" + vault_text;
  const std::string name =
      round_session_name(kind, vault_text, unused_start_second(key, static_cast<std::int64_t>(std::time(nullptr))));
  // A kind is put into the session name and from there into tmux targets.
  if (!is_own_session_name(name)) return fail(fmt::format("{:?} is not a round kind a session can be named for", kind));
  if (auto fenced = agent_sandbox_ready(); !fenced) return fail(fenced.error());

  // The client that will make the session starts now and reaches the tmux
  // server while the round gets ready, so that the pane starts without a
  // client's own start in front of it.
  auto tmux = tmux_binary();
  std::optional<ReadyTmuxClient> own_client;
  if (const auto harness = config::load_config();
      !ready && tmux && !(harness && harness->agent_harness == models::AgentHarnessKind::codex))
    own_client = ReadyTmuxClient::start(*tmux);
  if (own_client) ready = &*own_client;

  if (auto guarded = services::home_guard::apply_home_guard(vault, hooks); !guarded)
    return fail(
        guarded.error().context("the folders closed to the agent could not be enforced, so the round was not started"));

  if (checks_edition(kind)) {
    if (auto edition = base::detect_vault_edition(vault); edition && *edition != base::Edition::Tallyfern) {
      const std::string_view shown = base::edition_display_name(*edition);
      return fail(fmt::format("{} is {}'s folder: {} runs its work there, and Tallyfern only shows it", vault_text,
                              shown, shown));
    }
  }

  const std::filesystem::path done_file = session_done_marker_path(name);
  (void)done_files_folder();

  agent_harness_impl().prepare_round();
  const std::string full_prompt = round_prompt(prompt, done_file);
  const bool unattended = round_kind_unattended(kind);

  auto config = config::load_config();
  if (config && config->agent_harness == models::AgentHarnessKind::codex)
    return start_codex_session(name, full_prompt, vault, done_file, unattended);

  make_round_agent_home(AgentHome::claude, agents_fence_host());
  if (auto gap = claude_onboarding_gap())
    return fail(fmt::format(
        "Claude Code has not finished its own first-run setup ({}). A session started now would stop on its theme "
        "picker inside tmux, invisibly. Open Terminal, run `claude` once, and answer its questions.",
        *gap));

  log::info(kRoundStartLog, "Creating tmux session: {}", name);
  log::debug(kRoundStartLog, "  Working directory: {}", vault_text);
  const std::string program = resolve_claude_at_spawn(claude_at_start);
  log::debug(kRoundStartLog, "  Claude path: {}", program);

  if (!tmux) return fail(tmux.error());

  std::string settings(services::home_guard::home_guard_session_rules());
  // The refusal is recorded by the daemon program itself.
  if (const auto recorder = hooks ? hooks : platform::current_executable(); unattended)
    settings = add_unattended_permission_hook_for(
        settings, recorder ? std::optional<std::string>(base::lossy_utf8(recorder->string())) : std::nullopt);
  const std::string session_id = new_agent_session_id();
  std::vector<std::string> options = write_session_settings(name, settings);
  options.push_back("--session-id");
  options.push_back(session_id);

  models::AgentLaunch launch;
  if (auto again = config::load_config()) {
    launch = models::agent_launch_for(*again);
    if (again->claude_backend != models::ClaudeBackend::anthropic) {
      const std::string_view backend = again->claude_backend == models::ClaudeBackend::ollama_local   ? "OllamaLocal"
                                       : again->claude_backend == models::ClaudeBackend::ollama_cloud ? "OllamaCloud"
                                                                                                      : "SwiftlmLocal";
      log::info(kRoundStartLog, "Launching Claude Code via {} (ollama_model={:?}, swiftlm_model={:?})", backend,
                again->claude_ollama_model, again->claude_swiftlm_model);
    }
  } else {
    launch.permission_mode = "auto";
  }
  launch.prompt = full_prompt;
  launch.agent_program = program;
  launch.local_base_url = round_local_model_url();
  launch.ollama_program = resolve_program("ollama").value_or("");
  launch.extra_args = std::move(options);
  const std::string command = models::agent_launch_command(launch);
  log::debug(kRoundStartLog, "Sending command to tmux: {}", head_bytes(command, 100));

  const std::string search_path =
      prepend_path_entry(tool_search_path({round_parent_text(program)}, false), executable_folder(), false);
  std::string line;
  if (unattended) line += env_assignment(kSessionShell, "QM_UNATTENDED_SESSION", "1");
  line += env_assignment(kSessionShell, "QM_COMPLETION_SENTINEL", base::lossy_utf8(done_file.string()));
  line += command;

  if (auto launched =
          start_fenced_agent_session(*tmux, name, vault, search_path, line, AgentHome::claude, launch_timing(), ready);
      !launched)
    return fail(launched.error());
  record_claude_transcript(name, session_id);
  log::info(kRoundStartLog, "✓ Claude session spawned: '{}' (attach with: '{}' -L {} attach -t {})", name, *tmux,
            kTmuxServerName, name);
  log::info(kRoundStartLog, "  Prompt: {}", head_bytes(full_prompt, 100));
  return name;
}

}  // namespace qm::agents
