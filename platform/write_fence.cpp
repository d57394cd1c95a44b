#include "platform/write_fence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "platform/resolved_paths.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Whether `path` is `folder` or lies below it, by their bytes.
bool within(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

struct Fence {
  std::shared_mutex lock;
  std::vector<std::string> watched, inside;
};

Fence& fence() {
  static Fence f;
  return f;
}

void add_both_forms(std::vector<std::string>& to, const fs::path& folder) {
  if (folder.empty()) return;
  to.push_back(plain_absolute(folder).native());
  std::error_code ec;
  const fs::path resolved = canonical_path(folder, ec);
  if (!ec && resolved.native() != to.back()) to.push_back(resolved.native());
}

// Where the open folder lies now, as the system names it; empty when that
// cannot be told.
std::string where_open(int fd) {
  char link[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link || link[0] != '/') return {};
  return std::string(link, static_cast<std::size_t>(n));
}

}  // namespace

fs::path plain_absolute(const fs::path& path) {
  std::error_code ec;
  fs::path out = path.is_absolute() ? path : fs::absolute(path, ec);
  out = out.lexically_normal();
  if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

void fence_writes(const std::vector<fs::path>& watched, const std::vector<fs::path>& inside) {
  std::vector<std::string> w, i;
  for (const fs::path& f : watched) add_both_forms(w, f);
  for (const fs::path& f : inside) add_both_forms(i, f);
  Fence& f = fence();
  std::unique_lock hold(f.lock);
  f.watched = std::move(w);
  f.inside = std::move(i);
}

bool write_fence_watches(const fs::path& path) {
  Fence& f = fence();
  {
    std::shared_lock hold(f.lock);
    if (f.watched.empty()) return false;
  }
  const std::string asked = plain_absolute(path).native();
  std::shared_lock hold(f.lock);
  for (const std::string& folder : f.watched)
    if (within(asked, folder)) return true;
  return false;
}

std::string leads_out_of_fence_text(const fs::path& folder, const fs::path& lands) {
  return "nothing is written in " + folder.string() + ": it leads out of the vault through a link (to " +
         lands.string() + ")";
}

Result<int> open_folder_inside_fence(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  if (!write_fence_watches(folder)) return fd;
  std::string lands = where_open(fd);
  if (lands.empty()) {
    // No /proc: the folder's path resolved now stands in for the open one.
    std::error_code ec;
    lands = fs::canonical(folder, ec).native();
  }
  Fence& f = fence();
  {
    std::shared_lock hold(f.lock);
    for (const std::string& inside : f.inside)
      if (!lands.empty() && within(lands, inside)) return fd;
  }
  ::close(fd);
  return fail(leads_out_of_fence_text(folder, lands.empty() ? fs::path("an unknown place") : fs::path(lands)));
}

Result<void> make_folder_inside_fence(const fs::path& folder, unsigned mode) {
  if (!write_fence_watches(folder) || !folder.has_filename() || !folder.has_parent_path()) {
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0) return fail(Error::from_errno(errno));
    return {};
  }
  auto parent = open_folder_inside_fence(folder.parent_path());
  if (!parent) return fail(std::move(parent).error());
  const int made = ::mkdirat(*parent, folder.filename().c_str(), static_cast<mode_t>(mode));
  const int err = errno;
  // A link where the folder would be leads somewhere this process cannot
  // see (it is not followed here): said as the link it is, not as a folder
  // that exists.
  std::string target;
  if (made != 0 && err == EEXIST) {
    struct stat st {};
    char to[PATH_MAX];
    if (::fstatat(*parent, folder.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      const ssize_t n = ::readlinkat(*parent, folder.filename().c_str(), to, sizeof to);
      target = n > 0 ? std::string(to, static_cast<std::size_t>(n)) : std::string("an unknown place");
    }
  }
  ::close(*parent);
  if (!target.empty()) return fail(leads_out_of_fence_text(folder, target));
  if (made != 0) return fail(Error::from_errno(err));
  return {};
}

}  // namespace qm::platform
