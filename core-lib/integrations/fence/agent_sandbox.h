// The fence every agent session runs in: which folders of this computer an
// agent may write, which it sees read-only and which it does not see at all,
// and the pane command that starts the agent inside bubblewrap. Hooks and
// the judge keep their string rules as a first line; this is what holds
// when a shell undoes quotes, expands globs or follows links.
//
//   if (auto paused = agent_sandbox_ready(); !paused) return fail(paused.error());  // kRoundsPausedText
//   auto plan = agent_sandbox_plan(vault, AgentHome::claude, agents_fence_host());
//   auto argv = sandboxed_pane_command(name, vault, AgentHome::claude, "/path/to/launch.sh", agents_fence_host());
//
// What the plan reads of the settings, the home guard, the rounds' folders
// in the vault and the agents' files comes from the host handed in
// (fence_host.h).
//
// The fence, for a vault V, is made of grants: nothing of this computer
// shows but what is named here (and the system's folders, see sandbox.h).
// - the home folder: an empty, read-only one of the round's own at the
//   person's home path, holding only the grants that lie in it (git's
//   settings, program folders, links of the home into granted folders);
//   a credential file of any name there is simply absent;
// - read-only: V's CLAUDE.md, AGENTS.md, .mcp.json, .gitignore and
//   .gitattributes, the log folder (the daemon's and the app's logs, and
//   where they are not made yet), the vault's cache
//   folder (index, port file, queued notes), the application's temporary
//   folder, the configuration folder, the daemon's program tree, the program folders
//   the daemon finds agents in (search path, the person's program folders,
//   Node.js versions) with the real places of their linked programs and
//   interpreters, ~/.gitconfig and git's XDG settings file;
// - writable: V's note folders (every top-level folder whose name does not
//   begin with "." and whose links stay below V's root), V/.tmp, the
//   configured registry, notes and media folders (none that holds the home,
//   the configuration folder or V), the round's own log folder
//   (Logs/rounds/<name>), the round's own agent home (made fresh with a
//   copy of the sign-in only, see round_agent_home.h), shown over the
//   rounds' shared agent folder ("claude" in the configuration folder) or
//   where Codex looks for its home, the round's own hook-drop and wake-up folders
//   in V's settings folder (hook-drop/<name>, round-wakeups/<name>), the
//   round's own done folder (done/<name>); the other rounds' own folders
//   are hidden, and the round's are named to the programs inside by the
//   variables of base/round_places.h;
// - of the sessions folder, which holds every session's launch script,
//   settings and transcript record: only the session's own launch script
//   and settings file, read-only at their paths, and its done folder;
// - read-only even where a writable folder would hold them: V's .claude,
//   settings folders (.tallyfern and the older names; where V has none of
//   a name, a stand-in that is no folder keeps one from being made) and
//   .git, the .obsidian folder of every writable folder (Obsidian's
//   plugins; made empty first where there is none), and what in the rounds'
//   shared agent folder makes an agent run commands (settings, hooks,
//   plugins, ...), made empty first where there is none, shown over the
//   round's own home;
// - hidden (empty) where a grant would show them: every folder the home
//   guard never reads, $XDG_RUNTIME_DIR and /run/user/<uid>, the X11
//   sockets, the daemon's private folder and the older keys folder, tmux's
//   socket folder;
// - unset: the variables that lead to a terminal, a desktop or an agent of
//   the person outside.
// What else a round is given at a place of its own (a socket bound in, a
// variable that names it) joins the plan's `binds` and `set_env`, which
// come after every grant above.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/integrations/fence/agent_home.h"
#include "core-lib/integrations/fence/fence_host.h"
#include "core-lib/integrations/fence/planted_kinds.h"
#include "base/round_places.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/sandbox.h"
#include "core-lib/integrations/fence/vault_supervisor.h"

namespace qm::agents {

inline constexpr std::string_view kRoundsPausedText =
    "Rounds are paused: this computer cannot fence the agents (bubblewrap is missing or user namespaces are off).";

// The variable that names a round's own log folder to the programs inside
// it (the tool server, the hooks): there they keep their log.
inline constexpr std::string_view kRoundLogsVariable = base::kRoundLogsVariable;

// bubblewrap's path when it runs here; else kRoundsPausedText. The probe is
// kept while bubblewrap's file and the kernel's user-namespace settings stay
// as they were (and for at most ten minutes), so a request costs a few
// stat calls; a change is noticed at the next call.
Result<std::filesystem::path> agent_sandbox_ready();
// kRoundsPausedText when rounds cannot start for want of a fence: the answer
// of agent_sandbox_ready, kept for a second while the search path and the
// user stay the same (GET /status asks on every request).
std::optional<std::string> rounds_paused_reason();
// The same answer for a reply that must not wait on the probe (GET /status):
// while another thread looks, or while the look announced by
// fence_look_coming has not come, the last answer stands; before any answer
// it is paused where bubblewrap is not on the search path, else none (no
// pause known yet). With no look on its way it looks itself.
std::optional<std::string> rounds_paused_reason_without_waiting();
// Says that a look at the fence is on its way on another thread (the
// daemon's start, beside its listener): until it comes (or 30 seconds
// pass), rounds_paused_reason_without_waiting does not start its own.
void fence_look_coming();

// A round's start refused for a folder in its places that cannot be
// looked inside, not even as its owner: this text, then the folder.
inline constexpr std::string_view kRoundsBlockedText =
    "Rounds do not start: this folder cannot be looked inside, not even as its owner: ";
// The same for a folder that lies deeper than the system can follow (its
// path is longer than the kernel takes): it is not closed, so no change of
// owner mends it, and it cannot be named whole, so it goes from above.
inline constexpr std::string_view kRoundsBlockedTooDeepText =
    "Rounds do not start: this folder lies deeper than the system can follow (its path is too long); move the "
    "folders that hold it out of the notes or remove them, and rounds start again by themselves: ";
// The folder that stopped the last round's start (named by its full path),
// for the window (GET /status); none once a round's start found none.
// note_rounds_blocked is told at each round's start.
std::optional<UnseenFolder> rounds_blocked_folder();
void note_rounds_blocked(const std::optional<UnseenFolder>& folder);

// Makes the rounds' shared agent folder for that agent (the rounds' Claude
// Code folder or Codex home in the configuration folder), private, when
// missing. Called before an agent's sign-in and first-run state is looked
// at, since from then on that folder is where they are.
void make_round_agent_home(AgentHome agent, const FenceHost& host);

// The fence for a session of that agent on `vault`, with bubblewrap at
// `bwrap`; the folders it names are made when they are the system's own
// (V/.tmp, the round's own folders).
// Named for `session`, the plan grants that session's own places: its done
// folder, its log, hook-drop and wake-up folders (named to the tools inside
// by round_own_variables), its agent home (take_back_round_agent_home
// once it has ended), and its launch script and settings file where they
// are written by then (unnamed, the plan shows none of the sessions folder). `persons_entries`, when given, gets the entries of the
// kinds the quarantine knows that the plan found below the note folders
// (and binds read-only): what record_round_start keeps as the person's.
// `unseen`, when given, gets the folders there (named by their full
// paths) that could not be looked inside, not even as their owner.
// With `through_keepers`, the writable folders are served by their keepers
// where those can run (vault_keeper.h), and so are bound the person's own
// session's binds over them: in a session every writable folder of which a
// keeper serves, what of the person's repositories the keeper holds at
// every write is not bound read-only again. `kept`, when given, says
// whether every writable folder was so served; `writes`, how they are held
// (vault_supervisor.h: where no keeper serves them, by the supervisor of
// the sandbox's calls, or read-only).
platform::SandboxPlan agent_sandbox_plan(const std::filesystem::path& vault, AgentHome agent, const FenceHost& host,
                                         const std::filesystem::path& bwrap = "bwrap", std::string_view session = {},
                                         std::vector<PlantedEntry>* persons_entries = nullptr,
                                         std::vector<UnseenFolder>* unseen = nullptr, bool through_keepers = false,
                                         bool* kept = nullptr, VaultWrites* writes = nullptr);

// How many entries of the program folders the plans of this process have
// looked at: a folder unchanged since it was looked through is not looked
// through again. For tests.
std::uint64_t program_folder_entries_read();

// The variables that name a round's own places to the programs inside it
// (kRoundLogsVariable and the others of base/round_places.h), with
// the sandbox's marker: the plan sets them for the whole round, and an agent
// that hands its tool servers only the variables it is told of (Codex) is
// told these.
std::map<std::string, std::string> round_own_variables(const std::filesystem::path& vault, std::string_view session,
                                                       const FenceHost& host);

// Every folder a round of either agent on `vault` is granted to write, each
// as the plan names it and with its links followed; nothing is made.
std::vector<std::filesystem::path> round_writable_folders(const std::filesystem::path& vault, const FenceHost& host);

// The folders every agent session on `vault` is granted to write that a
// keeper serves where one can run: the note folders, .tmp and the
// configured registry, notes and media folders, each as the plan names it;
// nothing is made.
std::vector<std::filesystem::path> kept_writable_folders(const std::filesystem::path& vault, const FenceHost& host);

// True when a round on `vault` can change what `path` is: the path, or any
// step of its resolution (each link's target spliced in, up to the real
// path), lies at or below a folder a round can write. A folder inside one
// (an .obsidian bound read-only there) counts too: outside the sandbox its
// parent is the round's. A program, script or settings file for which this
// holds must never be run or read as settings outside the sandbox.
bool round_can_write(const std::filesystem::path& path, const std::filesystem::path& vault, const FenceHost& host);

// The pane's own command for a session named `name`: the launch script run
// by /bin/sh inside the fence, with the system-call policy written beside the
// script. Fails with kRoundsPausedText where there is no fence.
// `command` run inside the fence, with the system-call policy named after
// `name` in the sessions folder: for an agent run outside tmux.
// `before_plan`, where given, runs once the round's network is being
// opened and before its plan is made (what the plan must find made).
Result<std::vector<std::string>> sandboxed_command(std::string_view name, const std::filesystem::path& vault,
                                                   AgentHome agent, const std::vector<std::string>& command,
                                                   const FenceHost& host,
                                                   std::vector<PlantedEntry>* persons_entries = nullptr,
                                                   const std::function<Result<void>()>& before_plan = {});

// An agent's shell line (leading assignments, then the program) run inside
// the fence for `vault` from `folder`, its output captured, ended at `limit`.
// The shell becomes the agent (env takes the assignments) and bubblewrap
// ends what it runs when it is killed, so the kill at the limit ends the
// agent itself. Fails with kRoundsPausedText where there is no fence.
Result<platform::CapturedRun> run_fenced_line(std::string_view name, const std::filesystem::path& vault,
                                              AgentHome agent, const std::string& line,
                                              const std::filesystem::path& folder, std::chrono::milliseconds limit,
                                              const FenceHost& host);

// `command` (a program and its arguments, run directly) inside the fence for
// `vault` from `folder`, its output captured, ended at `limit`; what its
// agent kept of its sign-in is taken back once it has ended. The run is
// named afresh each time (fenced_run_name); the settings file it reads is
// the one written under `name` (write_session_settings).
Result<platform::CapturedRun> run_fenced_command(std::string_view name, const std::filesystem::path& vault,
                                                 AgentHome agent, const std::vector<std::string>& command,
                                                 const std::filesystem::path& folder, std::chrono::milliseconds limit,
                                                 const FenceHost& host);

Result<std::vector<std::string>> sandboxed_pane_command(std::string_view name, const std::filesystem::path& vault,
                                                        AgentHome agent, const std::filesystem::path& launch_script,
                                                        const FenceHost& host,
                                                        std::vector<PlantedEntry>* persons_entries = nullptr,
                                                        const std::function<Result<void>()>& before_plan = {});

}  // namespace qm::agents
