#include "platform/tree_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {

namespace {
constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_ATTRIB;
}

Result<std::unique_ptr<TreeWatch>> TreeWatch::create() {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  return std::unique_ptr<TreeWatch>(new TreeWatch(fd));
}

TreeWatch::~TreeWatch() { ::close(fd_); }

Result<void> TreeWatch::add_one(const std::filesystem::path& folder, bool recursive) {
  const int wd = inotify_add_watch(fd_, folder.c_str(), kMask | IN_ONLYDIR);
  if (wd < 0) return fail(Error::from_errno(errno));
  watches_[wd] = {folder, recursive};
  return {};
}

Result<void> TreeWatch::add(const std::filesystem::path& folder, bool recursive) {
  if (auto added = add_one(folder, recursive); !added) return added;
  if (!recursive) return {};
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(ec) && !it->is_symlink(ec)) (void)add_one(it->path(), true);
  }
  return {};
}

Result<void> TreeWatch::run(const std::function<void(const std::filesystem::path&)>& on_change) {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    for (char* p = buf; p < buf + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      auto w = watches_.find(ev->wd);
      if (w == watches_.end()) continue;
      std::filesystem::path changed = ev->len ? w->second.first / ev->name : w->second.first;
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && w->second.second) {
        (void)add(changed, true);
      }
      if (ev->mask & IN_IGNORED) watches_.erase(w);
      on_change(changed);
    }
  }
}

}  // namespace qm::platform
