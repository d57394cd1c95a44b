#include "platform/resolved_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// A folder resolved, held open: the system then tells where it lies now,
// however it was moved since, in one call.
struct ResolvedFolder {
  std::string given;     // absolute, as asked for
  std::string resolved;  // its canonical form
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;  // O_PATH, never closed while kept
};

// The folders resolved last, most recent first; a few are asked for again
// and again (the vault, its registry, notes and media folders).
struct Resolutions {
  std::mutex lock;
  std::vector<ResolvedFolder> folders;
};

Resolutions& resolutions() {
  static Resolutions* k = new Resolutions;  // never destroyed: threads may still ask while the process ends
  return *k;
}

constexpr std::size_t kResolvedFolders = 16;

// Whether the kept folder still lies at its canonical name and its given
// name still leads to it.
bool still_holds(const ResolvedFolder& f) {
  char link[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link || std::string_view(link, n) != f.resolved) return false;
  struct stat st {};
  return ::stat(f.given.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == f.device && st.st_ino == f.inode;
}

// `path` at or below `folder`: the rest after it ("" when the same).
std::optional<std::string_view> below(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return std::nullopt;
  std::string_view rest = path.substr(folder.size());
  if (rest.empty()) return rest;
  if (folder != "/" && rest.front() != '/') return std::nullopt;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return rest;
}

// The kept folder that `path` lies at or below, the deepest one, still
// the same folder at both of its names.
std::optional<std::pair<std::string, std::string>> resolved_base(const std::string& path) {
  std::vector<ResolvedFolder> candidates;
  {
    Resolutions& k = resolutions();
    std::lock_guard hold(k.lock);
    for (const ResolvedFolder& f : k.folders)
      if (below(path, f.given)) candidates.push_back(f);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const ResolvedFolder& a, const ResolvedFolder& b) { return a.given.size() > b.given.size(); });
  for (const ResolvedFolder& f : candidates) {
    if (still_holds(f)) return std::pair{f.given, f.resolved};
  }
  return std::nullopt;
}

void remember(const std::string& given, const std::string& resolved) {
  const int fd = ::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  ResolvedFolder folder{given, resolved, st.st_dev, st.st_ino, fd};
  std::vector<int> dropped;
  {
    Resolutions& k = resolutions();
    std::lock_guard hold(k.lock);
    for (auto at = k.folders.begin(); at != k.folders.end();) {
      if (at->given == given) {
        dropped.push_back(at->fd);
        at = k.folders.erase(at);
      } else {
        ++at;
      }
    }
    k.folders.insert(k.folders.begin(), std::move(folder));
    if (k.folders.size() > kResolvedFolders) {
      dropped.push_back(k.folders.back().fd);
      k.folders.pop_back();
    }
  }
  // A check on another thread may still hold a copy of a dropped record;
  // should its number name another file by then, the names differ and that
  // check resolves afresh.
  for (int each : dropped) ::close(each);
}

}  // namespace

fs::path canonical_path(const fs::path& path, std::error_code& ec) {
  ec.clear();
  fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) return {};
  const bool climbs = std::any_of(absolute.begin(), absolute.end(), [](const fs::path& part) { return part == ".."; });
  std::string given = absolute.lexically_normal().native();
  while (given.size() > 1 && given.ends_with('/')) given.pop_back();
  if (!climbs) {
    if (auto base = resolved_base(given)) {
      std::string out = base->second;
      const std::string_view rest = *below(given, base->first);
      bool plain = true;
      for (const fs::path& part : fs::path(std::string(rest))) {
        if (part.empty() || part == ".") continue;
        const std::string next = (out == "/" ? out : out + "/") + part.native();
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
          plain = false;
          break;
        }
        out = next;
      }
      if (plain) {
        if (!rest.empty()) remember(given, out);
        return out;
      }
    }
  }
  fs::path resolved = fs::canonical(absolute, ec);
  if (ec) return {};
  if (!climbs) remember(given, resolved.native());
  return resolved;
}

}  // namespace qm::platform
