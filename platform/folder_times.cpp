#include "platform/folder_times.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace qm::platform {

namespace {

std::uint64_t nanos_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

}  // namespace

std::optional<std::vector<TimedEntry>> list_files_with_times(const std::filesystem::path& folder,
                                                             std::string_view suffix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  const int fd = ::dirfd(dir);
  std::vector<TimedEntry> out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // "x.md" has the extension ".md"; ".md" has none.
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    if (entry->d_type == DT_DIR) continue;
    struct stat st {};
    const bool known = ::fstatat(fd, entry->d_name, &st, 0) == 0;
    if (known && S_ISDIR(st.st_mode)) continue;
    out.push_back({std::string(name), known ? nanos_of(st) : 0});
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const TimedEntry& a, const TimedEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace qm::platform
