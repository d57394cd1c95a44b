// One folder's files with their modification times, read in one listing:
// each entry is examined relative to the open folder, so a listing of n files
// costs one directory read and n stats and builds no path objects. For
// watchers that compare a folder's state between passes.
//
//   for (const TimedEntry& e : list_files_with_times("/v/Registry/me/questions", ".md"))
//     seen[e.name] = e.mtime_nanos;
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

struct TimedEntry {
  std::string name;
  std::uint64_t mtime_nanos = 0;  // links followed; 0 when it cannot be read or lies before 1970
};

// The entries whose name ends with `suffix` (the part after the last dot is
// the suffix's, so ".md" alone is no match) and that are not folders, by
// name in byte order; none when the folder cannot be listed.
std::optional<std::vector<TimedEntry>> list_files_with_times(const std::filesystem::path& folder,
                                                             std::string_view suffix);

}  // namespace qm::platform
