#include "platform/folder_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace qm::platform {

namespace {

std::uint64_t nanos_of(const EntryFacts& facts) {
  if (facts.mtime_seconds < 0) return 0;
  return static_cast<std::uint64_t>(facts.mtime_seconds) * 1'000'000'000u +
         static_cast<std::uint64_t>(facts.mtime_nanos);
}

}  // namespace

std::optional<ListedStamp> stamp_as_listed(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return ListedStamp{stamp_of(st), st.st_nlink > 1};
  }
  // A link that leads nowhere is still listed, with no stamp.
  if (::lstat(path.c_str(), &st) == 0) return ListedStamp{};
  return std::nullopt;
}

std::optional<std::uint64_t> file_time_as_listed(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return nanos_of(EntryFacts{
        false, false, static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec), {}});
  }
  // A link that leads nowhere is still listed, with no time.
  if (::lstat(path.c_str(), &st) == 0) return 0;
  return std::nullopt;
}

FolderListing::FolderListing(const std::filesystem::path& folder) : dir_(::opendir(folder.c_str())) {
  if (dir_ == nullptr) error_ = std::error_code(errno, std::generic_category());
}

FolderListing::~FolderListing() {
  if (dir_ != nullptr) ::closedir(dir_);
}

bool FolderListing::next(std::string_view& name, EntryKind& kind) {
  if (dir_ == nullptr || error_) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (entry == nullptr) {
      if (errno != 0) error_ = std::error_code(errno, std::generic_category());
      return false;
    }
    name = entry->d_name;
    if (name == "." || name == "..") continue;
    switch (entry->d_type) {
      case DT_DIR:
        kind = EntryKind::folder;
        break;
      case DT_LNK:
        kind = EntryKind::link;
        break;
      case DT_UNKNOWN:
        kind = EntryKind::unknown;
        break;
      default:
        kind = EntryKind::other;
        break;
    }
    return true;
  }
}

std::optional<EntryFacts> FolderListing::facts(std::string_view name, bool follow_links) const {
  if (dir_ == nullptr) return std::nullopt;
  struct stat st {};
  if (::fstatat(::dirfd(dir_), name.data(), &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return EntryFacts{S_ISDIR(st.st_mode), S_ISLNK(st.st_mode), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec), ListedStamp{stamp_of(st), st.st_nlink > 1}};
}

int FolderListing::fd() const { return dir_ == nullptr ? -1 : ::dirfd(dir_); }

std::filesystem::path FolderListing::path() const {
  if (dir_ == nullptr) return {};
  char seen[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(::dirfd(dir_));
  const ssize_t n = ::readlink(self.c_str(), seen, sizeof seen);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof seen) return {};
  return std::string(seen, static_cast<std::size_t>(n));
}

std::optional<std::vector<TimedEntry>> list_files_with_times(const std::filesystem::path& folder,
                                                             std::string_view suffix) {
  FolderListing listing(folder);
  if (!listing.is_open()) return std::nullopt;
  std::vector<TimedEntry> out;
  std::string_view name;
  EntryKind kind;
  while (listing.next(name, kind)) {
    // "x.md" has the extension ".md"; ".md" has none.
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    if (kind == EntryKind::folder) continue;
    const auto facts = listing.facts(name, true);
    if (facts && facts->folder) continue;
    out.push_back({std::string(name), facts ? nanos_of(*facts) : 0, facts ? facts->stamp : ListedStamp{}});
  }
  std::sort(out.begin(), out.end(), [](const TimedEntry& a, const TimedEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace qm::platform
