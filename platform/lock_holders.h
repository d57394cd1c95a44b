// Who holds a record lock (fcntl: the per-process kind, and the kind bound
// to an open file, "OFD") on a file, as the kernel lists them in
// /proc/locks. An OFD lock is listed there with no process (pid -1): its
// holder is found through the "lock:" lines of /proc/<pid>/fdinfo/<fd>.
// A lock is counted only for a process that holds the file open (which a
// record lock's holder always does), so a line of another file that
// happens to share the inode number on another device never counts.
//
//   for (const HeldLock& held : locks_held_on({db, db_shm}))
//     if (held.write || held.overlaps(120, 122)) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qm::platform {

struct HeldLock {
  std::size_t file = 0;  // index into the files asked about
  std::int64_t pid = 0;  // as this process's namespace numbers it
  bool ofd = false;      // bound to an open file, not to the process
  bool write = false;    // exclusive; else shared
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;  // none: to the end of the file and on

  bool overlaps(std::uint64_t from, std::uint64_t to) const { return first <= to && (!last || *last >= from); }
};

// The record locks held now on each of `files` (one that is missing has
// none), waiters left out. Blocking only on /proc.
std::vector<HeldLock> locks_held_on(const std::vector<std::filesystem::path>& files);

}  // namespace qm::platform
