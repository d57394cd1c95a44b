// Reading /proc while the processes it shows come and go. A process may end
// between the listing of /proc and the open of its file, or between the open
// and the read (the read then fails with ESRCH): either way it is gone, and
// these say so with an empty answer, never an exception (a standard stream's
// buffer throws from such a read whatever the stream's exception mask).
//
//   for (std::int64_t pid : proc_pids())
//     if (auto stat = read_proc_stat(pid); stat && stat->parent == me) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// The whole text of a /proc file; none when it cannot be read to its end
// (its process ended: ENOENT, ESRCH; or it is not ours to read).
std::optional<std::string> read_proc_file(const std::filesystem::path& file);

// The names in a /proc folder (a process's fd/ or fdinfo/), without "." and
// ".."; empty when the folder is gone.
std::vector<std::string> proc_folder_names(const std::filesystem::path& folder);

// The ids of the processes /proc lists now, in the order it lists them.
std::vector<std::int64_t> proc_pids();

// The fields of /proc/<pid>/stat that say where a process stands among the
// others.
struct ProcStat {
  char state = '?';  // R, S, D, Z, T, ...
  std::int64_t parent = 0;
  std::int64_t group = 0;
  std::int64_t session = 0;
  // When it started, in clock ticks after boot: a process that took over an
  // ended one's id started later. 0 where the text stops before it.
  std::uint64_t started = 0;
};
// None when the process is gone. The command name may hold spaces and ")":
// the fields are counted from its last ")".
std::optional<ProcStat> read_proc_stat(std::int64_t pid);
// The same read from a stat text already in hand.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

}  // namespace qm::platform
