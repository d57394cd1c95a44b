// The limits a round runs under (the numbers: round_fence.h), made for it
// before its pane starts and put in force by its launcher
// (quillmoor_round_limits, beside the daemon) ahead of bubblewrap.
//
//   RoundLimits limits = prepare_round_limits(name);   // its cgroup, where one can be made
//   log::info(..., "round {}: {}", name, round_limits_text(limits));
//   argv = limited_round_command(limits, *launcher, policy, sandbox_args);
//   ...
//   release_round_limits(name);                        // once the round has ended
//
// - Where the daemon can make a cgroup for the round (root, with the pids or
//   memory controller mounted where it may write), the round's own holds
//   its tasks (pids.max) and its memory (memory.max, or the older
//   hierarchy's memory.limit_in_bytes). A round's go when it has ended
//   (its home taken back) and at the daemon's stop; any left empty are
//   removed as later rounds start.
// - Otherwise RLIMIT_NPROC holds its tasks, counted in a user namespace of
//   the round's own; the kernel does not hold it against root, so a root
//   daemon without a cgroup has no limit on a round's tasks. The text says so.
// - Memory without a cgroup of the daemon's making: a transient scope of
//   the person's systemd user manager with MemoryMax (the launcher runs in
//   one, through systemd-run) where a user manager runs with the memory
//   controller handed to it; else the daemon's watch of the whole round
//   (round_limits_watch.h) with RLIMIT_DATA on each of its processes, at
//   the same figure (half the machine's memory). Every tmpfs of the
//   round's sandbox is sized at that figure too.
// - inotify instances and watches always, in that namespace.
// Address space is never limited: Node.js reserves large ranges it never
// uses; RLIMIT_DATA counts only the writable private memory a process maps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

inline constexpr std::string_view kRoundLimitsProgram = "quillmoor_round_limits";

struct RoundLimits {
  std::uint64_t tasks = 0;
  // Where the tasks are held: the round's cgroup, RLIMIT_NPROC, or not at all.
  enum class TasksBy { cgroup, rlimit, none } tasks_by = TasksBy::none;
  std::optional<std::uint64_t> memory;  // bytes
  // Where the memory is held: the round's cgroup, a systemd user scope's
  // MemoryMax (the round as a whole), RLIMIT_DATA (each process), or not at all.
  enum class MemoryBy { cgroup, user_scope, rlimit, none } memory_by = MemoryBy::none;
  // The words that start the launcher in its scope (systemd-run's), for
  // MemoryBy::user_scope.
  std::vector<std::string> scope_command;
  std::uint64_t inotify_instances = 0;
  std::uint64_t inotify_watches = 0;
  // The round's cgroups (one a hierarchy), which its launcher joins.
  std::vector<std::filesystem::path> cgroups;
  // Where its launcher writes its process number, for the daemon's memory
  // watch (MemoryBy::rlimit; round_limits_watch.h).
  std::optional<std::filesystem::path> pid_file;
  // Where its writes are held by the daemon's watch alone (no keeper serves
  // them): the launcher stays behind as a guard that pauses the sandbox
  // while no watch runs (watch_guard.h). The announcements' file, the
  // process relied on now ("<pid>:<start ticks>"), and for the person's own
  // session the file of the words its status line shows meanwhile (one a
  // language), the person's settings that name the language, and tmux's
  // program.
  struct Guard {
    std::filesystem::path announcement;
    std::string watcher;
    std::filesystem::path waiting_words;
    std::filesystem::path settings;
    std::string tmux;
  };
  std::optional<Guard> guard;
  // A descriptor the launcher finds open, read end of a pipe that only the
  // supervisor of the sandbox's calls writes to: once the supervisor ends,
  // whatever ends it, so does the sandbox (vault_supervisor.h).
  std::optional<int> ends_with_fd;
  // Where, with it, the launcher says the supervisor hung up before the
  // sandbox ended (vault_supervisor.h's supervisor_end_record).
  std::optional<std::filesystem::path> end_record;
};

// The limits of the round `session`: its cgroups are made now where they can be.
RoundLimits prepare_round_limits(std::string_view session);
// Which limits, for the log: "tasks 4096 (cgroup pids.max), memory 11.7 GiB
// (cgroup), inotify 128 instances and 65536 watches (its own user
// namespace)", with the systemd user scope or RLIMIT_DATA named where
// those hold the memory.
std::string round_limits_text(const RoundLimits& limits);
// The launcher's command line: the limits, the policy file on descriptor 3
// and bubblewrap's options file on descriptor 4 when given, then `command`.
std::vector<std::string> limited_round_command(
    const RoundLimits& limits, const std::filesystem::path& launcher,
    const std::optional<std::filesystem::path>& call_policy, const std::vector<std::string>& command,
    const std::optional<std::filesystem::path>& sandbox_options = std::nullopt);
// Removes the round's cgroups (once its last task has ended).
void release_round_limits(std::string_view session);
// The same at once, without waiting for tasks still in them: a cgroup some
// task still holds stays (the kernel keeps it), so a round that still runs
// keeps its own.
void release_round_limits_left_empty(std::string_view session);
// The same for every round whose name holds `part` (a vault's tag): what
// ended with a tmux server that was stopped.
void release_round_limits_named_with(std::string_view part);

// The numbers of the table in round_fence.h, or smaller ones a test sets
// (std::nullopt puts the table back).
struct RoundLimitNumbers {
  std::uint64_t tasks = 0;
  std::uint64_t inotify_instances = 0;
  std::uint64_t inotify_watches = 0;
  std::uint64_t memory = 0;  // bytes; 0: half the machine's memory
};
void set_round_limit_numbers(std::optional<RoundLimitNumbers> numbers);
// The memory figure alone, as the daemon's environment may set it
// (QM_DAEMON_ROUND_MEMORY_BYTES); 0 puts back half the machine's memory.
void set_round_memory_ceiling(std::uint64_t bytes);
// Whether rounds may get cgroups and systemd scopes: true unless a test,
// standing in for a person who can have neither, says otherwise.
void set_round_cgroups_allowed(bool allowed);

// The launcher: beside this program unless set (tests set the build's).
std::optional<std::filesystem::path> round_limits_program();
void set_round_limits_program(std::optional<std::filesystem::path> program);

}  // namespace qm::agents
