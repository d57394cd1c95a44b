// Where no keeper can run (vault_keeper.h: no /dev/fuse for this user, no
// fusermount3), the agents' writes are held by the supervisor of their
// sandbox's system calls (quillmoor_vault_supervisor, see
// vault_supervisor_calls.h), which judges every name they make by the
// keepers' own rules before it exists; where the kernel refuses that too,
// the agents get the vault's folders read-only. No sandbox writes the
// vault's folders unjudged; the watch of the agents' places stays behind
// either as the second line.
//
//   VaultWrites by = hold_vault_writes(plan, vault, persons_session);
//   if (by == VaultWrites::supervisor)
//     command = supervised_command(outer, plan, vault, persons_session);  // and supervised_inside(inner)
//
// vault_keeping_text() then says which holds: "keeper"; "supervisor: <why no
// keeper>"; or "read-only: <why neither>, and how to let them write".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/integrations/fence/fence_host.h"
#include "platform/sandbox.h"

namespace qm::agents {

inline constexpr std::string_view kVaultSupervisorProgram = "quillmoor_vault_supervisor";

// The supervisor's program: beside the daemon, unless set (tests; none
// sets it back).
std::optional<std::filesystem::path> vault_supervisor_program();
void set_vault_supervisor_program(std::optional<std::filesystem::path> program);

// Why no supervisor can hold the agents' writes here, none when one can:
// the program's own probe of the kernel, run once a process (again after
// set_vault_supervisor_program).
std::optional<std::string> why_no_supervisor();

// `unjudged` only where a test of the watch behind them asks for it.
enum class VaultWrites { keeper, supervisor, read_only, unjudged };

// For the tests of the watch behind them (round_plants.h), which needs
// plants to stand: where no keeper serves them, the writable folders stay
// as bound, judged by nothing but the watch ("direct: <why>"). No program
// of the system sets it.
void set_unjudged_writes_for_tests(bool unjudged);

// The plan's writable folders served by their keepers (keep_writable_folders);
// where one cannot be, held by the supervisor, the program then shown in
// the sandbox; where neither can, bound read-only instead. Says which, and
// notes it for vault_keeping_text (the log says it once each time it
// changes). The keepers started are tended with `host`.
VaultWrites hold_vault_writes(platform::SandboxPlan& plan, const std::filesystem::path& vault, bool persons_session,
                              const FenceHost& host);

// Notes whether the sandbox of `session` started under the supervisor;
// whether the last start of that name in this process did. What the
// supervisor holds, as what a keeper serves, the agents never made there.
// A supervised session's supervisor is tended from then on: stopped, it
// is seen within a second, the session told in its status line and
// vault_keeping_text, and let go on (killed where it is stopped again and
// again); ended before its sandbox (seen so, or said so in its end record
// however late the sandbox's end is seen), the session is ended whole and
// said (the log with the session's name, its keeper gone as its reason),
// by what `host` (the last handed in) says and does.
void note_supervised_session(std::string_view session, bool supervised, const FenceHost& host);
bool session_supervised(std::string_view session);
// The sessions whose supervisor was found stopped and has not gone on yet.
std::vector<std::string> sessions_of_stopped_supervisors();

// Where the round's launcher finds the pipe that binds its sandbox to the
// supervisor (RoundLimits::ends_with_fd).
inline constexpr int kSupervisorBoundFd = 6;
// Where the round's launcher says its supervisor hung up before its
// sandbox ended (RoundLimits::end_record): in the sessions' private folder.
std::filesystem::path supervisor_end_record(std::string_view session, const FenceHost& host);
inline constexpr std::string_view kSupervisorEndEnding = ".supervisor-end";
// Whether the launcher of `session` said in its end record that the
// supervisor hung up before the sandbox ended: what a daemon that finds
// the session gone, with none to see it end, tells as its end.
bool supervisor_hung_up_first(std::string_view session, const FenceHost& host);
// Removes the end records no session can still need: of a session that
// `running` does not name, and that no launcher, nor the tending of a
// session this process started, holds open.
void sweep_supervisor_end_records(const std::function<bool(const std::string&)>& running, const FenceHost& host);

// The command that runs `command` (the pane's whole command line, the
// round's launcher included) under the supervisor of the plan's writable
// folders, judged in the view of the person's own session or of the
// rounds; its refusals name `session`. With `bound`, `command` finds there
// the pipe it ends with once the supervisor has.
std::vector<std::string> supervised_command(const std::vector<std::string>& command, const platform::SandboxPlan& plan,
                                            const std::filesystem::path& vault, std::string_view session,
                                            bool persons_session, bool bound);
// The command the sandbox runs first: it puts every process of the
// sandbox under the supervisor, then runs `command`.
std::vector<std::string> supervised_inside(const std::vector<std::string>& command);

}  // namespace qm::agents
