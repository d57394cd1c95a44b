// The daemon's own hold on a round's memory where no cgroup or systemd
// scope can hold it: RLIMIT_DATA counts one process's private memory only,
// so a shared mapping, a file in a tmpfs or several processes each under
// it would pass. The watch adds up all the round holds (every process of
// its sandbox: private and shared pages, from smaps_rollup; every tmpfs it
// sees, from the file system's own count, which takes in its files unlinked
// or made with O_TMPFILE while they are held; every other file whose pages
// are memory that one of its processes holds open or maps: a memfd, a
// System V segment, each once and whole) and ends the round past its
// ceiling; the daemon goes on. It reads nothing of the machine but the
// sandbox's own processes: its first process (in the sandbox's own pid
// namespace) is found once, the rest followed down the kernel's children
// lists from it, and it looks once a second. A cgroup or a systemd scope
// counts all of these itself. What the watch cannot see: a memfd whose last descriptor
// waits in a socket's queue (SCM_RIGHTS) and that no process maps, and a
// System V segment no process holds; and, where the daemon may not follow
// /proc's map_files (not root), of a memfd no process holds open only the
// pages mapped.
//
//   watch_round_memory(name, limits.memory, pid_file);  // the launcher writes pid_file
//   ...
//   stop_watching_round_memory(name);                    // release_round_limits does this
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::agents {

struct RoundMemoryUse {
  std::uint64_t processes = 0;  // bytes: private and shared pages, shared ones split among their users
  std::uint64_t tmpfs = 0;      // bytes written into the tmpfs's the sandbox sees
  // Bytes in the other files whose pages are memory that its processes
  // hold open or map (memfd, a tmpfs or System V segment outside its
  // sandbox's mounts), each file once and whole; their mapped pages are not
  // counted again in `processes`.
  std::uint64_t memory_files = 0;
  std::size_t process_count = 0;
  std::uint64_t total() const { return processes + tmpfs + memory_files; }
};

// What the sandbox whose outer bubblewrap process is `monitor` holds now
// (nothing of it before bubblewrap has made its sandbox); none once the
// monitor is gone. A process that ends while it is read counts as gone.
std::optional<RoundMemoryUse> round_memory_use(pid_t monitor);

// The person's own session the watch last ended past its memory ceiling,
// with that ceiling (bytes); none once a session of that name starts again.
// Each such end is told on the daemon's event stream too.
inline constexpr std::string_view kOwnSessionMemoryEndEvent = "own-session-memory-ended";
struct OwnSessionMemoryEnd {
  std::string session;
  std::uint64_t ceiling = 0;
};
std::optional<OwnSessionMemoryEnd> own_session_memory_end();

// What the caller knows of the watched session and how the person is told:
// whether it is the person's own session (named as theirs, never as a
// round), and what tells them once the watch ended it (the daemon's event,
// kOwnSessionMemoryEndEvent), from the watch's thread.
struct MemoryWatchTold {
  bool persons_session = false;
  std::function<void(const OwnSessionMemoryEnd&)> persons_session_ended;
};

// Watches the round `session` at `ceiling` bytes: its launcher writes its
// process number to `pid_file` before it becomes bubblewrap. Past the
// ceiling the round's processes are killed and the log says why. The watch
// ends with the round.
void watch_round_memory(const std::string& session, std::uint64_t ceiling, const std::filesystem::path& pid_file,
                        MemoryWatchTold told);
void stop_watching_round_memory(std::string_view session);

// How often the watch looks; tests may look more often.
void set_round_memory_look_interval(std::chrono::milliseconds interval);

}  // namespace qm::agents
