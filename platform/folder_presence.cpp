#include "platform/folder_presence.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <thread>

namespace qm::platform {

namespace fs = std::filesystem;

std::optional<FolderIdentity> folder_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderIdentity{st.st_dev, st.st_ino, folder_birth_ns(path).value_or(0)};
}

std::optional<long long> folder_birth_ns(const fs::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_TYPE, &st) != 0) return std::nullopt;
  if (!(st.stx_mask & STATX_BTIME) || !S_ISDIR(st.stx_mode)) return std::nullopt;
  return static_cast<long long>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
}

std::optional<fs::path> find_folder_beside(const fs::path& place, const FolderIdentity& id, std::size_t limit) {
  // "~/Tallyfern/" lies in the home folder as "~/Tallyfern" does.
  fs::path at = place.lexically_normal();
  if (at.has_relative_path() && at.filename().empty()) at = at.parent_path();
  std::error_code ec;
  std::size_t seen = 0;
  for (fs::directory_iterator it(at.parent_path(), ec), end; !ec && it != end && seen < limit;
       it.increment(ec), ++seen) {
    if (folder_identity(it->path()) == id) return it->path();
  }
  return std::nullopt;
}

namespace {

// Whether `path` no longer names the folder `id`: nothing there, a file,
// or another folder. A look refused for another reason does not count.
bool has_left(const fs::path& path, const FolderIdentity& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return !S_ISDIR(st.st_mode) || FolderIdentity{st.st_dev, st.st_ino} != id;
}

}  // namespace

struct FolderPresence::State {
  fs::path path;
  FolderIdentity id;
  FolderLeftHandler on_left;
  std::chrono::milliseconds look_every{1000};
  int inotify_fd = -1;
  int stop_fd = -1;
  std::once_flag stopped;
  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Drains what the kernel queued; the events only wake the look.
  void drain() const {
    alignas(inotify_event) std::array<char, 4096> buffer;
    while (::read(inotify_fd, buffer.data(), buffer.size()) > 0) {}
  }

  void run() {
    const int timeout = static_cast<int>(std::max<std::int64_t>(1, look_every.count()));
    for (;;) {
      if (has_left(path, id)) {
        on_left(FolderLeft{.path = path, .moved_to = find_folder_beside(path, id)});
        return;
      }
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) != 0) drain();
    }
  }
};

Result<std::unique_ptr<FolderPresence>> FolderPresence::start(const fs::path& path, const FolderIdentity& id,
                                                              FolderLeftHandler on_left,
                                                              std::chrono::milliseconds look_every) {
  auto state = std::make_shared<State>();
  state->path = path;
  state->id = id;
  state->on_left = std::move(on_left);
  state->look_every = look_every;
  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return fail(Error::from_errno(errno).context("inotify_init1"));
  state->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_fd < 0) return fail(Error::from_errno(errno).context("Failed to make the stop signal"));
  // The folder's own move and deletion, and those of each folder above it
  // (a parent renamed moves the path away as well); a folder that cannot
  // be watched (gone already, or a file system without notifications) is
  // still looked at every `look_every`. An unmount is told on each watch.
  for (fs::path at = path.lexically_normal(); at.has_relative_path(); at = at.parent_path())
    (void)::inotify_add_watch(state->inotify_fd, at.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR);
  state->thread = std::thread([s = state.get()] { s->run(); });
  return std::unique_ptr<FolderPresence>(new FolderPresence(std::move(state)));
}

FolderPresence::FolderPresence(std::shared_ptr<State> state) : state_(std::move(state)) {}

void FolderPresence::stop() {
  std::call_once(state_->stopped, [this] {
    const std::uint64_t one = 1;
    (void)!::write(state_->stop_fd, &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
  });
}

FolderPresence::~FolderPresence() { stop(); }

}  // namespace qm::platform
