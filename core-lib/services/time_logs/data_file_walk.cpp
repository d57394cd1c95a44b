#include "core-lib/services/time_logs/data_file_walk.h"
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::time_logs {
namespace {

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif

constexpr std::string_view kDataFile = "data.json";

// Folders remembered at most, all walks together; beyond it a walk lists
// the folders it has no place for every time.
constexpr std::size_t kMostFolders = 200'000;
std::atomic<std::size_t> folders_held{0};

struct Folder;

// A folder below a listed one, by its name.
struct Below {
  std::string name;
  std::unique_ptr<Folder> folder;  // made when the walk first enters it
};

// What a folder held when it was listed, and the times that vouch for it.
struct Folder {
  bool kept = false;  // the listing below may be trusted while the times match
  platform::FileStamp stamp;
  // The folders in it by name (bytes compared), "data" left out, so that a
  // walk in this order gives its data files in path order.
  std::vector<Below> folders;
  bool data_file = false;   // it holds an entry "data.json" that is not a folder
  std::size_t data_at = 0;  // the place of "data.json" among `folders`

  Folder() { folders_held.fetch_add(1, std::memory_order_relaxed); }
  ~Folder() { folders_held.fetch_sub(1, std::memory_order_relaxed); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  void forget() {
    kept = false;
    folders.clear();
    data_file = false;
    data_at = 0;
  }
};

// One remembered tree per root a walk was asked for; a walk holds its tree
// for its whole length.
struct Tree {
  std::mutex mutex;
  Folder root;
};

struct Trees {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Tree>> by_root;
};

Tree& tree_of(const std::string& root) {
  static Trees* all = new Trees;
  std::lock_guard lock(all->mutex);
  std::unique_ptr<Tree>& tree = all->by_root[root];
  if (!tree) tree = std::make_unique<Tree>();
  return *tree;
}

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool vouches(const Folder& f, const struct stat& st) { return f.kept && f.stamp == platform::stamp_of(st); }

// File systems on this machine that stamp folder times from its clock.
bool stamps_locally(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Lists the folder `fd` (the stat `st` taken before) into `out`, keeping the
// remembered folders below it whose names are still there; false when the
// listing could not be read to its end (what was read is kept for this walk).
// Never inlined: its block stays off the frames of the walk's recursion.
[[gnu::noinline]] bool list_folder(int fd, const struct stat& st, Folder& out) {
  out.stamp = platform::stamp_of(st);
  out.data_file = false;
  std::vector<std::string> names;
  bool whole = false;
  // The listing is read straight from the kernel in large blocks: no
  // directory stream, whose set-up costs two more calls per folder.
  alignas(8) char block[32768];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, block, sizeof block);
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat own {};
        if (::fstatat(fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        is_folder = S_ISDIR(own.st_mode);
      }
      if (is_folder) {
        if (name != "data") names.emplace_back(name);
      } else if (name == kDataFile) {
        out.data_file = true;
      }
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<Below> folders;
  folders.reserve(names.size());
  auto old = out.folders.begin();
  for (std::string& name : names) {
    while (old != out.folders.end() && old->name < name) ++old;
    std::unique_ptr<Folder> known;
    if (old != out.folders.end() && old->name == name) known = std::move(old->folder);
    folders.push_back({std::move(name), std::move(known)});
  }
  out.folders = std::move(folders);
  out.data_at =
      static_cast<std::size_t>(std::lower_bound(out.folders.begin(), out.folders.end(), kDataFile,
                                                [](const Below& b, std::string_view name) { return b.name < name; }) -
                               out.folders.begin());
  return whole;
}

struct Walk {
  int root_fd = -1;
  bool keep = false;
  struct timespec now {};
  std::string path;  // of the folder being walked, below the root ("" for the root)
  const std::function<void(const std::string&, const struct stat&)>* visit = nullptr;

  void data_file() {
    const std::size_t length = path.size();
    if (length > 0) path += '/';
    path += kDataFile;
    struct stat data {};
    if (::fstatat(root_fd, path.c_str(), &data, 0) == 0) (*visit)(std::as_const(path), data);
    path.resize(length);
  }

  void folder(Folder& f) {
    struct stat st {};
    const int got = path.empty() ? ::fstat(root_fd, &st) : ::fstatat(root_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (got != 0 || !S_ISDIR(st.st_mode)) {
      f.forget();
      return;
    }
    if (!(keep && vouches(f, st))) {
      const int fd = path.empty() ? ::dup(root_fd)
                                  : ::openat(root_fd, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        f.forget();
        return;
      }
      const bool whole = list_folder(fd, st, f);
      ::close(fd);
      // Times older than the clock when the walk began vouch for the
      // listing: a later change always stamps newer ones.
      f.kept = keep && whole && before(st.st_mtim, now) && before(st.st_ctim, now);
    }
    const std::size_t length = path.size();
    for (std::size_t i = 0; i <= f.folders.size(); ++i) {
      if (f.data_file && i == f.data_at) data_file();
      if (i == f.folders.size()) break;
      Below& below = f.folders[i];
      // Without room, or where listings are never trusted, the folder is
      // remembered for this walk alone.
      bool passing = false;
      if (!below.folder) {
        passing = !keep || folders_held.load(std::memory_order_relaxed) >= kMostFolders;
        below.folder = std::make_unique<Folder>();
      }
      if (length > 0) path += '/';
      path += below.name;
      folder(*below.folder);
      path.resize(length);
      if (passing) below.folder.reset();
    }
  }
};

}  // namespace

void walk_data_files_remembering_listings(const std::filesystem::path& root,
                                          const std::function<void(const std::string&, const struct stat&)>& visit) {
  Tree& tree = tree_of(root.native());
  std::lock_guard lock(tree.mutex);
  Walk walk;
  walk.root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (walk.root_fd < 0) {
    tree.root.forget();
    return;
  }
  walk.keep = stamps_locally(walk.root_fd);
  // Times of changes from now on are at least this (the file systems above
  // stamp from the coarse clock, or a finer one that is never behind it).
  ::clock_gettime(CLOCK_REALTIME_COARSE, &walk.now);
  walk.visit = &visit;
  walk.folder(tree.root);
  if (!walk.keep) tree.root.forget();
  ::close(walk.root_fd);
}

}  // namespace qm::time_logs
