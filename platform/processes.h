// Other processes: what they run (executable, arguments, working folder), how
// long they have run, and a handle on one that cannot be confused with a
// later process given the same id (a pidfd).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

// One process as /proc shows it; a fact that cannot be read is left empty.
struct ProcessFacts {
  std::int64_t pid = 0;
  std::optional<std::filesystem::path> exe;  // " (deleted)" stripped
  std::vector<std::string> cmdline;
  std::optional<std::filesystem::path> cwd;
  std::int64_t parent_pid = 0;  // 0 when unknown
};

// Every process this user can see, in ascending id order.
std::vector<ProcessFacts> process_snapshot();
// Those for which `wanted(pid, exe)` holds, with their other facts read
// only then: a caller that picks processes by their program reads four
// files of the few it picks instead of every process's.
std::vector<ProcessFacts> process_snapshot(
    const std::function<bool(std::int64_t pid, const std::optional<std::filesystem::path>& exe)>& wanted);

// process_snapshot(wanted) pass after pass, for a caller that picks the
// same few processes again and again (a monitor's minute): a process's
// executable link is read when it is first seen, in its first kYoungPasses
// passes (a program that runs another in its place, a shell's `exec`, does
// so soon after it starts), at every pass while `wanted` picks it or while
// it descends from this process (found through the children each of its
// threads started), and of the rest a few at each pass, each once every
// kRecheckPasses passes. In between what was read stands, so a pass reads
// the links of the new, the picked and this process's own, and a sixteenth
// of the others. A process is known by its id and its /proc entry's inode,
// which a later process given the same id does not share. One thread at a
// time.
class ProcessPicker {
 public:
  static constexpr unsigned kYoungPasses = 2;
  static constexpr unsigned kRecheckPasses = 16;
  using Wanted = std::function<bool(std::int64_t pid, const std::optional<std::filesystem::path>& exe)>;
  std::vector<ProcessFacts> snapshot(const Wanted& wanted);
  // Executable links read so far: for tests and measures.
  std::uint64_t links_read() const { return links_read_; }

 private:
  struct Seen {
    std::uint64_t inode = 0;
    std::optional<std::filesystem::path> exe;
    unsigned passes = 0;  // the passes that saw it
    bool picked = false;
    std::uint64_t pass = 0;  // the last pass that saw it
  };
  std::unordered_map<std::int64_t, Seen> seen_;
  std::uint64_t pass_ = 0;
  std::uint64_t links_read_ = 0;
};

// The processes that descend from `root` (its children, theirs, and so on)
// as /proc shows them now; a process whose parent ended before it is
// another's. Empty when the kernel does not tell children.
std::unordered_set<std::int64_t> descendants_of(std::int64_t root);

// Those of `files` that a process this user can see holds open. The paths
// must be absolute with every link resolved, as /proc names open files.
std::vector<std::filesystem::path> files_held_open(const std::vector<std::filesystem::path>& files);

// The path of this process's executable, read once per process.
std::optional<std::filesystem::path> current_executable();

// Memory and CPU figures of one process: resident memory, private memory
// (what it has allocated for itself and touched: its anonymous pages,
// resident or swapped out, its heap, stacks and written copies of mapped
// files; no page of a file it maps, no shared memory) and the CPU time it
// has used (user plus system, in 100-nanosecond units).
struct ProcessUsage {
  std::uint64_t rss_bytes = 0;
  std::uint64_t private_bytes = 0;
  std::uint64_t cpu_time_100ns = 0;
};
// Fails when the process is gone or its figures cannot be read.
Result<ProcessUsage> process_usage(std::int64_t pid);

// Swap in use on the machine in bytes; none when the machine has no swap.
std::optional<std::uint64_t> swap_used_bytes();

// Whole seconds since the process started; none when unknown.
std::optional<std::uint64_t> process_running_secs(std::int64_t pid);

// 32 random bytes (or `count`) from the operating system's random source.
Result<std::string> random_bytes(std::size_t count);

// A handle on one process that stays bound to it even after its id is reused.
class ProcessHandle {
 public:
  // Fails when the process does not exist or cannot be opened.
  static Result<ProcessHandle> open(std::int64_t pid);
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  // Sends `signal` to the process (nothing happens once it has ended).
  Result<void> send_signal(int signal) const;
  // True once the process has ended.
  bool has_exited() const;
  // The file descriptor that becomes readable when the process ends.
  int fd() const { return fd_; }
  std::int64_t pid() const { return pid_; }

 private:
  ProcessHandle(int fd, std::int64_t pid) : fd_(fd), pid_(pid) {}
  int fd_ = -1;
  std::int64_t pid_ = 0;
};

}  // namespace qm::platform
