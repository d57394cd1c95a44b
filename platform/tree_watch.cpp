#include "platform/tree_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/entry_move.h"

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kTreeWatchMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

bool is_tree_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_at_or_below_folder(const fs::path& path, const fs::path& folder) {
  const std::string& p = path.native();
  const std::string& f = folder.native();
  return p.size() >= f.size() && p.compare(0, f.size(), f) == 0 && (p.size() == f.size() || p[f.size()] == '/');
}

}  // namespace

struct TreeWatch::State {
  int inotify_fd = -1;
  int stop_fd = -1;
  std::vector<fs::path> roots;
  TreeEntryHandler on_entry;
  TreeDescend descend;
  mutable std::mutex folders_lock;                       // `folders` is read by folders_watched from other threads
  std::map<int, std::pair<fs::path, fs::path>> folders;  // watch → (folder, its root)
  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // While the watch is set, on the caller's thread: what is unseen is
  // handed over from the watch's own thread once it runs.
  bool starting = true;
  std::vector<std::pair<fs::path, fs::path>> unseen_at_start;

  void hand_over(const fs::path& path, const fs::path& root, bool folder, bool gap = false, bool unseen = false) {
    if (starting) {
      if (unseen) unseen_at_start.emplace_back(path, root);
      return;
    }
    on_entry(TreeEntrySeen{path, root, folder, gap, unseen, std::chrono::steady_clock::now()});
  }

  // The watch of one folder; a folder closed to its owner is opened to it
  // first. -1 with errno set where it cannot be watched.
  int add_watch(const fs::path& folder, const fs::path& root) {
    int wd = ::inotify_add_watch(inotify_fd, folder.c_str(), kTreeWatchMask);
    if (wd >= 0 || errno != EACCES) return wd;
    const fs::path below = folder.lexically_relative(root);
    if (!open_folders_to_owner(root, below == "." ? fs::path() : below)) {
      errno = EACCES;
      return -1;
    }
    return ::inotify_add_watch(inotify_fd, folder.c_str(), kTreeWatchMask);
  }

  // Watches `top` and every real folder below it; with `report`, every
  // entry found is handed over (it may have been made before the watch).
  // A folder that can be neither watched nor listed (and is not gone) is
  // handed over as unseen; false then.
  bool watch_tree(const fs::path& top, const fs::path& root, bool report) {
    std::vector<fs::path> todo{top};
    bool whole = true;
    while (!todo.empty()) {
      fs::path folder = std::move(todo.back());
      todo.pop_back();
      const int wd = add_watch(folder, root);
      if (wd < 0) {
        // A folder gone meanwhile hides nothing; one that could not be
        // watched (unreadable, or no watches left) does.
        if (errno != ENOENT && errno != ENOTDIR) {
          whole = false;
          hand_over(folder, root, true, false, true);
        }
        continue;
      }
      {
        std::lock_guard hold(folders_lock);
        folders[wd] = {folder, root};
      }
      std::error_code ec;
      fs::directory_iterator it(folder, ec);
      if (ec == std::errc::permission_denied) {
        const fs::path below = folder.lexically_relative(root);
        if (open_folders_to_owner(root, below == "." ? fs::path() : below)) it = fs::directory_iterator(folder, ec);
      }
      if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        whole = false;
        hand_over(folder, root, true, false, true);
        continue;
      }
      for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // The listing's own entry type where the file system gives one: a
        // walk of a large tree then costs no stat per file.
        std::error_code kind;
        const bool listed_folder = !it->is_symlink(kind) && it->is_directory(kind);
        const bool is_folder = kind ? is_tree_folder(it->path()) : listed_folder;
        if (report) hand_over(it->path(), root, is_folder);
        if (is_folder && (!descend || descend(it->path(), root))) todo.push_back(it->path());
      }
    }
    return whole;
  }

  // Folders renamed away: their watches would name them by their old
  // paths. A rename within the tree watches them again under the new one.
  void forget_below(const fs::path& moved) {
    std::lock_guard hold(folders_lock);
    for (auto it = folders.begin(); it != folders.end();) {
      if (is_at_or_below_folder(it->second.first, moved)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void gap_in_every_root() {
    for (const fs::path& root : roots) hand_over(root, root, true, true);
  }

  void read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      if (n <= 0) return;
      // Gaps are handed over once a read, after its events: a flood of
      // folders that cannot be watched costs one look through, not one each.
      bool gap = false;
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + e->len;
        if (e->mask & IN_Q_OVERFLOW) {
          gap = true;
          continue;
        }
        fs::path folder, root;
        {
          std::lock_guard hold(folders_lock);
          const auto found = folders.find(e->wd);
          if (found == folders.end()) continue;
          if (e->mask & IN_IGNORED) {
            folders.erase(found);
            continue;
          }
          folder = found->second.first;
          root = found->second.second;
        }
        if (e->len == 0) continue;  // the folder itself moved or went: its parent's event says where
        const fs::path path = folder / e->name;
        const bool is_folder = (e->mask & IN_ISDIR) != 0;
        if (e->mask & IN_MOVED_FROM) {
          if (is_folder) forget_below(path);
          continue;
        }
        // The entry first, before anything below it is looked at: a caller
        // that moves it away needs nothing more.
        hand_over(path, root, is_folder);
        if (is_folder && (e->mask & (IN_CREATE | IN_MOVED_TO)) && (!descend || descend(path, root)))
          watch_tree(path, root, true);
      }
      if (gap) gap_in_every_root();
    }
  }

  void run() {
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      fds[0].revents = fds[1].revents = 0;
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) read_events();
    }
  }
};

TreeWatch::TreeWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

TreeWatch::~TreeWatch() { stop(); }

Result<std::unique_ptr<TreeWatch>> TreeWatch::start(std::vector<fs::path> roots, TreeEntryHandler on_entry,
                                                    TreeDescend descend) {
  auto state = std::make_unique<State>();
  state->roots = std::move(roots);
  state->on_entry = std::move(on_entry);
  state->descend = std::move(descend);
  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return fail(Error::from_errno(errno).context("Failed to open an inotify instance"));
  state->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_fd < 0) return fail(Error::from_errno(errno).context("Failed to open an eventfd"));
  bool any = false;
  std::vector<fs::path> unwatched;
  for (const fs::path& root : state->roots) {
    if (state->watch_tree(root, root, false))
      any = true;
    else
      unwatched.push_back(root);
    std::lock_guard hold(state->folders_lock);
    for (const auto& [wd, place] : state->folders) any = any || place.second == root;
  }
  if (!any && !state->roots.empty()) return fail("none of the folders could be watched");
  State* raw = state.get();
  raw->thread = std::thread([raw, unwatched] {
    raw->starting = false;
    for (const auto& [folder, root] : raw->unseen_at_start) raw->hand_over(folder, root, true, false, true);
    for (const fs::path& root : unwatched) raw->hand_over(root, root, true, true);
    raw->run();
  });
  return std::unique_ptr<TreeWatch>(new TreeWatch(std::move(state)));
}

void TreeWatch::stop() {
  if (!state_ || !state_->thread.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(state_->stop_fd, &one, sizeof one);
  if (state_->thread.get_id() != std::this_thread::get_id())
    state_->thread.join();
  else
    state_->thread.detach();
}

std::size_t TreeWatch::folders_watched() const {
  std::lock_guard hold(state_->folders_lock);
  return state_->folders.size();
}

}  // namespace qm::platform
