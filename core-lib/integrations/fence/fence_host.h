// What the fence's parts on the daemon's side ask of the host of the
// agents' sessions, handed in by it (agents_fence_host, on the agents'
// side): the panes of this vault's sessions, ending one, its status line,
// the sessions list's record of an end, the daemon's events and the
// person's language; and what a sandbox's start and the plant watch read
// of the settings, the home guard, the rounds' folders in the vault and the
// agents' files. The keepers' tending, the sandboxes' ends and the plant
// watch keep the host last handed in for their threads.
//
//   tend_vault_keepers(vault, folders, agents_fence_host());
//   follow_sandbox_end(session, agents_fence_host(), pane_pid);
//   auto plan = agent_sandbox_plan(vault, AgentHome::claude, agents_fence_host());
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/integrations/fence/agent_home.h"
#include "core-lib/integrations/fence/quarantines.h"
#include "core-lib/integrations/fence/watch_guard.h"
#include "decisions/home_guard.h"
#include "decisions/text_tables.h"
#include "platform/error.h"

namespace qm::agents {

// A pane of one of this vault's sessions: its session and its process.
struct SessionPane {
  std::string session;
  std::int64_t pid = 0;
};

// Why a session the fence ended, or found ended, is listed as ended: its
// keeper went, its sandbox went with the computer's restart, or it ended
// while no daemon followed it.
enum class SessionEndedBy { keeper_gone, restart, unwatched };

struct FenceHost {
  // The panes of this vault's sessions, as the multiplexer lists them.
  std::function<Result<std::vector<SessionPane>>()> session_panes;
  // The process of the session's only pane; none where it has more, or
  // none, or the multiplexer cannot say.
  std::function<std::optional<std::int64_t>(const std::string& session)> only_pane_process;
  // Whether `session` is a name the system makes; with `of_this_vault`,
  // whether it is one of this vault's too.
  std::function<bool(std::string_view session)> own_session;
  std::function<bool(std::string_view session)> of_this_vault;
  std::function<Result<void>(const std::string& session)> end_session;
  // Lists `session` as ended, with the time it ended by (RFC 3339) where
  // it is seen later.
  std::function<void(std::string_view session, SessionEndedBy why, std::optional<std::string> at)> record_ended;
  // Shows `words` in the session's status line; none: tmux's own again.
  std::function<void(const std::string& session, const std::string& words)> show_in_status_line;
  // Tells the daemon's event stream.
  std::function<void(std::string_view name, json::Value told)> tell;
  // The language the person's settings name now.
  std::function<decisions::TextLocale()> locale;
  // The agents' sessions folder: its path, and the same made where it is
  // not (none where it cannot be).
  std::function<std::filesystem::path()> sessions_folder_path;
  std::function<std::optional<std::filesystem::path>()> sessions_folder;
  // The same, failing with why where it cannot be made.
  std::function<Result<std::filesystem::path>()> made_sessions_folder;

  // What a sandbox's start reads of the settings, the home guard, the
  // rounds' own folders in the vault and the agents' files.
  // The configuration folder, and the registry, notes and media folders it
  // names (those that are set, in that order).
  std::function<std::optional<std::filesystem::path>()> configuration_folder;
  std::function<std::vector<std::filesystem::path>()> configured_folders;
  // The folders the home guard never reads, for the vault and the home.
  std::function<std::vector<decisions::ClosedFolder>(std::string_view vault, std::string_view home)> closed_folders;
  // Where the daemon finds the programs it starts in a round, other than
  // the search path: the person's own program folders below `home`, the
  // Node.js versions' and the managed runtime's.
  std::function<std::vector<std::filesystem::path>(const std::optional<std::filesystem::path>& home)> program_folders;
  // The vault's cache folder (its index, the daemon's port file), and the
  // daemon's lock in it.
  std::function<std::filesystem::path()> vault_cache_folder;
  std::function<std::filesystem::path()> daemon_lock;
  // The vault's folders of the rounds' refused requests and of the wake-ups
  // their tool servers book: each round has its own below them.
  std::function<std::filesystem::path(const std::filesystem::path& vault)> hook_drop_folder;
  std::function<std::filesystem::path(const std::filesystem::path& vault)> wakeups_folder;
  // Where the vault's quarantines lie.
  std::function<QuarantinePlaces(const std::filesystem::path& vault)> quarantine_places;
  // Whether `session` is the person's own session (not a round).
  std::function<bool(std::string_view session)> persons_session;
  // The vault as the watch of its sessions knows it, and the words the
  // paused sessions are shown.
  std::function<WatchedVault(const std::filesystem::path& vault)> watched_vault;
  std::function<std::optional<PausedWordsShown>()> paused_words_shown;
  // The rounds' shared agent folder of that agent, and where Codex looks
  // for its home.
  std::function<std::optional<std::filesystem::path>(AgentHome agent)> shared_agent_home;
  std::function<std::optional<std::filesystem::path>()> codex_home_seen_by_codex;
  // The folder of every round's own agent home; one made fresh for a
  // session, taken back once it has ended, and held as in use while a run
  // outside tmux lives; the agent's state a round may have planted, cleared
  // (`who` says for whom in the log).
  std::function<std::filesystem::path()> round_agent_homes_folder;
  std::function<Result<std::filesystem::path>(std::string_view session, AgentHome agent)> make_round_agent_home;
  std::function<void(std::string_view session)> take_back_round_agent_home;
  std::function<std::shared_ptr<void>(std::string_view session)> hold_round_agent_home;
  std::function<void(std::string_view who)> clear_planted_agent_state;
  // A fresh name for a run outside tmux given `given`.
  std::function<std::string(std::string_view given)> fenced_run_name;
  // The done files' folder, a session's own in it (made, or only named),
  // and its marker removed.
  std::function<std::filesystem::path()> done_files_folder;
  std::function<std::filesystem::path(std::string_view session)> session_done_folder_path;
  std::function<Result<std::filesystem::path>(std::string_view session)> session_done_folder;
  std::function<void(std::string_view session)> remove_done_marker;
  // A session's files in the sessions folder: its launch script, its
  // agent's settings and its sandbox's options.
  std::function<std::filesystem::path(std::string_view session)> launch_script_path;
  std::function<std::filesystem::path(std::string_view session)> session_settings_path;
  std::function<std::filesystem::path(std::string_view session)> sandbox_options_path;
  // The multiplexer's socket folder.
  std::function<std::filesystem::path()> multiplexer_socket_folder;

  // What the plant watch asks besides: the sessions the multiplexer runs
  // now (none where it is missing or runs no server), the width of a
  // session's status line, and the vault the settings name (none where they
  // name none).
  std::function<Result<std::vector<std::string>>()> running_sessions;
  std::size_t status_line_columns = 0;
  std::function<std::optional<std::filesystem::path>()> configured_vault;
};

}  // namespace qm::agents
