#include "core-lib/integrations/agents/agents_fence_host.h"

#include <string>
#include <vector>

#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/quarantine_places.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/agents/session_status.h"
#include "core-lib/integrations/agents/watched_vaults.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/home_guard/guard_context.h"
#include "core-lib/services/maps/wakeups.h"
#include "core-lib/services/program_lookup.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/text.h"
#include "decisions/text_rules.h"

namespace qm::agents {

namespace {

// The only pane's process of the session, as tmux says it.
std::optional<std::int64_t> only_pane_process(const std::string& session) {
  auto program = tmux_binary();
  if (!program) return std::nullopt;
  auto run = run_tmux(
      tmux_command(*program, session, {"list-panes", "-s", "-t", session_target(session), "-F", "#{pane_pid}"}));
  if (!run || !run->status.success()) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::string_view line : decisions::split_lines(run->out))
    if (!base::trim(line).empty()) lines.push_back(base::trim(line));
  if (lines.size() != 1) return std::nullopt;
  const auto pid = parse_session_integer(lines.front());
  if (!pid || *pid <= 1) return std::nullopt;
  return pid;
}

// The person's own program folders below `home`, the Node.js versions'
// and the managed runtime's.
std::vector<std::filesystem::path> program_folders(const std::optional<std::filesystem::path>& home) {
  std::vector<std::filesystem::path> folders;
  if (home) {
    for (std::string_view folder : services::kUserProgramFolders) folders.push_back(*home / folder);
    for (std::string_view manager : services::kVersionManagerFolders) {
      std::error_code ec;
      for (std::filesystem::directory_iterator it(*home / manager, ec), end; !ec && it != end; it.increment(ec))
        folders.push_back(it->path() / "bin");
    }
  }
  if (const auto runtime = services::managed_node_runtime_dir()) folders.push_back(*runtime / "bin");
  return folders;
}

// The sessions running on tmux: none where tmux is missing or no server of
// it runs (no agent does either).
Result<std::vector<std::string>> running_sessions() {
  if (!tmux_binary()) return std::vector<std::string>{};
  auto sessions = list_tmux_sessions();
  if (sessions) return sessions;
  const bool none = sessions.error().message().find("no server running") != std::string::npos ||
                    sessions.error().message().find("error connecting to") != std::string::npos;
  if (none) return std::vector<std::string>{};
  return fail(sessions.error());
}

std::string_view ended_reason(SessionEndedBy why) {
  switch (why) {
    case SessionEndedBy::keeper_gone:
      return kEndedKeeperGone;
    case SessionEndedBy::restart:
      return kEndedWithRestart;
    case SessionEndedBy::unwatched:
      return kEndedUnwatched;
  }
  return kEndedUnwatched;
}

FenceHost make_host() {
  FenceHost host;
  host.session_panes = [] { return list_round_session_panes(); };
  host.only_pane_process = only_pane_process;
  host.own_session = [](std::string_view session) { return is_own_session_name(session); };
  host.of_this_vault = [](std::string_view session) {
    return !sessions_of_vault({std::string(session)}, current_vault_tag()).empty();
  };
  host.end_session = [](const std::string& session) { return end_agent_session(session); };
  host.record_ended = [](std::string_view session, SessionEndedBy why, std::optional<std::string> at) {
    if (at)
      record_ended_session(session, ended_reason(why), std::move(*at));
    else
      record_ended_session(session, ended_reason(why));
  };
  host.show_in_status_line = [](const std::string& session, const std::string& words) {
    show_in_status_line(session, words);
  };
  host.tell = [](std::string_view name, json::Value told) { runtime::emit_event(name, std::move(told)); };
  host.locale = [] { return persons_text_locale(); };
  host.sessions_folder_path = [] { return sessions_folder_path(); };
  host.sessions_folder = []() -> std::optional<std::filesystem::path> {
    auto folder = sessions_folder();
    if (!folder) return std::nullopt;
    return *folder;
  };
  host.made_sessions_folder = [] { return sessions_folder(); };

  host.configuration_folder = [] { return config::configuration_folder(); };
  host.configured_folders = [] {
    std::vector<std::filesystem::path> folders;
    if (auto config = config::load_config())
      for (const auto& folder :
           {config->registry_path_override, config->notes_path_override, config->media_path_override})
        if (folder && !folder->empty()) folders.emplace_back(*folder);
    return folders;
  };
  host.closed_folders = [](std::string_view vault, std::string_view home) {
    return services::home_guard::home_guard_lists(vault, home).closed_folders;
  };
  host.program_folders = program_folders;
  host.vault_cache_folder = [] { return base::vault_cache_dir(); };
  host.daemon_lock = [] { return base::vault_cache_dir() / base::kVaultDaemonLockName; };
  host.hook_drop_folder = [](const std::filesystem::path& vault) {
    return services::round_permissions::hook_drop_folder(vault);
  };
  host.wakeups_folder = [](const std::filesystem::path& vault) { return services::round_wakeups_folder(vault); };
  host.quarantine_places = [](const std::filesystem::path& vault) { return quarantine_places(vault); };
  host.persons_session = [](std::string_view session) { return is_interactive_session_name(session); };
  host.watched_vault = [](const std::filesystem::path& vault) { return watched_vault(vault); };
  host.paused_words_shown = [] { return paused_words_shown(); };
  host.shared_agent_home = [](AgentHome agent) { return shared_agent_home(agent); };
  host.codex_home_seen_by_codex = [] { return codex_home_seen_by_codex(); };
  host.round_agent_homes_folder = [] { return round_agent_homes_folder_path(); };
  host.make_round_agent_home = [](std::string_view session, AgentHome agent) {
    return make_round_agent_home_for(session, agent);
  };
  host.take_back_round_agent_home = [](std::string_view session) { take_back_round_agent_home(session); };
  host.hold_round_agent_home = [](std::string_view session) -> std::shared_ptr<void> {
    return std::make_shared<RoundAgentHomeInUse>(std::string(session));
  };
  host.clear_planted_agent_state = [](std::string_view who) { clear_planted_claude_state(who); };
  host.fenced_run_name = [](std::string_view given) { return fenced_run_name(given); };
  host.done_files_folder = [] { return done_files_folder_path(); };
  host.session_done_folder_path = [](std::string_view session) { return session_done_folder_path(session); };
  host.session_done_folder = [](std::string_view session) { return session_done_folder(session); };
  host.remove_done_marker = [](std::string_view session) { remove_done_marker(session); };
  host.launch_script_path = [](std::string_view session) { return launch_script_path(session); };
  host.session_settings_path = [](std::string_view session) { return session_settings_path(session); };
  host.sandbox_options_path = [](std::string_view session) { return sandbox_options_path(session); };
  host.multiplexer_socket_folder = [] { return tmux_socket_folder(); };

  host.running_sessions = running_sessions;
  host.status_line_columns = kStatusColumns;
  host.configured_vault = []() -> std::optional<std::filesystem::path> {
    if (const auto config = config::load_config(); config && !config->quillmoor_path.empty())
      return config->quillmoor_path;
    return std::nullopt;
  };
  return host;
}

}  // namespace

const FenceHost& agents_fence_host() {
  static const FenceHost host = make_host();
  return host;
}

}  // namespace qm::agents
