#include "platform/folder_watcher.h"

#include <poll.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/idle_memory.h"

namespace qm::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Batches of this many events since the last release took up memory worth
// handing back once the tree is quiet again (tens of megabytes for a tree
// that grew by a hundred thousand files); a change of a few files takes up
// a few pages the next one reuses.
constexpr std::size_t kEventsToHandBack = 1024;

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

bool is_real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

}  // namespace

struct FolderWatcher::State {
  fs::path root;
  std::chrono::milliseconds debounce{};
  FolderBatchHandler on_batch;
  WatchScope scope = WatchScope::tree;
  std::uint32_t mask = kFolderMask;
  int inotify_fd = -1;
  int root_wd = -1;
  int stop_fd = -1;
  std::unordered_map<int, fs::path> folders;  // watch descriptor -> folder
  std::thread thread;
  std::once_flag stopped;

  // Reads of the inotify queue, counted under the lock together with the
  // read itself, so that an event is always either waiting in the queue or
  // counted; gaps once a folder of the tree went unwatched.
  mutable std::mutex activity_lock;
  std::uint64_t reads = 0;
  bool gaps = false;
  bool running = true;

  // Pending changes in the order first seen.
  std::vector<FolderEvent> pending;
  std::map<fs::path, std::size_t> pending_at;
  Clock::time_point first_pending{}, last_event{};
  // Events handed over since the last release. Their memory is taken up and
  // freed on this thread, which then waits in poll, where the allocator
  // would keep the freed pages for it for as long as nothing changes: once
  // they are many, it is handed back when the tree has stayed quiet for a
  // debounce time.
  std::size_t handed_since_release = 0;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void note(fs::path path, FolderChange change) {
    const auto now = Clock::now();
    if (pending.empty()) first_pending = now;
    last_event = now;
    if (auto it = pending_at.find(path); it != pending_at.end()) {
      pending[it->second].change = change;
      return;
    }
    pending_at.emplace(path, pending.size());
    pending.push_back({std::move(path), change});
  }

  void mark_gaps() {
    std::lock_guard lock(activity_lock);
    gaps = true;
  }

  // Watches `folder` and every real sub-folder; with `report`, the files
  // found are noted as written (they may have been made before the watch).
  Result<void> watch_tree(const fs::path& folder, bool report) {
    std::vector<fs::path> todo{folder};
    while (!todo.empty()) {
      fs::path f = std::move(todo.back());
      todo.pop_back();
      const int wd = ::inotify_add_watch(inotify_fd, f.c_str(), mask);
      if (wd < 0) {
        const int error = errno;
        // Unreadable, or the system's watches ran out: what happens below
        // it goes unseen. (A folder gone meanwhile hides nothing.)
        if (error != ENOENT && error != ENOTDIR) mark_gaps();
        if (f == folder) return fail(Error::from_errno(error).context("Failed to watch " + f.string()));
        continue;
      }
      folders[wd] = f;
      std::error_code ec;
      for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_real_folder(it->path())) {
          if (scope == WatchScope::tree) todo.push_back(it->path());
        } else if (report) {
          note(it->path(), FolderChange::written);
        }
      }
      if (ec && ec != std::errc::no_such_file_or_directory) mark_gaps();
    }
    return {};
  }

  // Stops watching `folder` and every folder below it: a folder moved out
  // of the tree keeps its watches, which would report what happens there
  // under its old place.
  void forget_tree(const fs::path& folder) {
    for (auto it = folders.begin(); it != folders.end();) {
      const auto [stop, end] = std::mismatch(folder.begin(), folder.end(), it->second.begin(), it->second.end());
      if (stop == folder.end()) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      ssize_t n = 0;
      {
        std::lock_guard lock(activity_lock);
        n = ::read(inotify_fd, buffer, sizeof buffer);
        if (n > 0) ++reads;
      }
      if (n <= 0) return;
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + e->len;
        if (e->wd == root_wd && (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
          mark_gaps();  // the tree is no longer where it was watched
        }
        if (e->mask & IN_Q_OVERFLOW) {
          mark_gaps();  // a folder made meanwhile may have gone unwatched
          note(root, FolderChange::overflow);
          continue;
        }
        if (e->mask & IN_IGNORED) {
          folders.erase(e->wd);
          continue;
        }
        auto folder = folders.find(e->wd);
        if (folder == folders.end() || e->len == 0) continue;
        const fs::path path = folder->second / e->name;
        if (e->mask & IN_ISDIR) {
          if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
            // Gone from here, with all it held: deleted, or moved out (a
            // move within the tree watches it again at its IN_MOVED_TO).
            forget_tree(path);
            note(path, FolderChange::removed);
          } else if (scope == WatchScope::tree && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
            (void)watch_tree(path, true);
          }
          continue;
        }
        if (e->mask & (IN_DELETE | IN_MOVED_FROM))
          note(path, FolderChange::removed);
        else if (e->mask & (IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_ATTRIB))
          note(path, FolderChange::written);
      }
    }
  }

  void run() {
    struct Ended {
      State* s;
      ~Ended() {
        std::lock_guard lock(s->activity_lock);
        s->running = false;
      }
    } ended{this};
    for (;;) {
      int timeout = -1;
      if (!pending.empty()) {
        const auto due = std::min(last_event + debounce, first_pending + 5 * debounce);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left <= 0) {
          std::vector<FolderEvent> batch = std::move(pending);
          pending.clear();
          pending_at.clear();
          handed_since_release += batch.size();
          on_batch(std::move(batch));
          continue;
        }
        timeout = static_cast<int>(left);
      } else if (handed_since_release >= kEventsToHandBack) {
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(debounce.count(), 1));
      }
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready == 0 && pending.empty() && handed_since_release >= kEventsToHandBack) {
        handed_since_release = 0;
        release_idle_thread_memory();
      }
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) read_events();
    }
  }
};

FolderWatcher::FolderWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const fs::path& root, std::chrono::milliseconds debounce,
                                                            FolderBatchHandler on_batch, WatchScope scope,
                                                            AttributeChanges attributes) {
  auto state = std::make_unique<State>();
  state->scope = scope;
  if (attributes == AttributeChanges::seen) state->mask |= IN_ATTRIB;
  state->root = root;
  state->debounce = debounce;
  state->on_batch = std::move(on_batch);
  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return fail(Error::from_errno(errno).context("Failed to start inotify"));
  state->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_fd < 0) return fail(Error::from_errno(errno).context("Failed to make the stop signal"));
  if (!is_real_folder(root)) return fail("Not a folder: " + root.string());
  if (auto watched = state->watch_tree(root, false); !watched) return fail(std::move(watched.error()));
  // The root is the first folder watched.
  for (const auto& [wd, folder] : state->folders)
    if (folder == root) state->root_wd = wd;
  State* s = state.get();
  state->thread = std::thread([s] { s->run(); });
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(state)));
}

void FolderWatcher::stop() {
  std::call_once(state_->stopped, [this] {
    const std::uint64_t one = 1;
    (void)!::write(state_->stop_fd, &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
    std::lock_guard lock(state_->activity_lock);
    ::close(state_->inotify_fd);
    state_->inotify_fd = -1;
  });
}

FolderWatcher::~FolderWatcher() { stop(); }

bool FolderWatcher::sees_every_change(const fs::path& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  constexpr unsigned long kXfs = 0x58465342;   // XFS_SUPER_MAGIC
  constexpr unsigned long kF2fs = 0xF2F52010;  // F2FS_SUPER_MAGIC
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case kXfs:
    case kF2fs:
      return true;
    default:
      return false;
  }
}

std::uint64_t FolderWatcher::activity_mark() const {
  std::lock_guard lock(state_->activity_lock);
  return state_->reads;
}

bool FolderWatcher::quiet_since(std::uint64_t mark) const {
  std::lock_guard lock(state_->activity_lock);
  if (state_->gaps || !state_->running || state_->inotify_fd < 0 || state_->reads != mark) return false;
  int waiting = 0;
  return ::ioctl(state_->inotify_fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

}  // namespace qm::platform
