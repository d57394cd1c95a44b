#include "core-lib/services/time_logs/data_file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <ctime>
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

// What a folder held when it was listed, and the times that vouch for it.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  struct timespec changed {};
  std::vector<std::string> folders;  // below it, "data" left out
  bool data_file = false;            // it holds an entry "data.json" that is not a folder
};

// Listings are kept for this many folders at most, all walks together.
constexpr std::size_t kMostListings = 200'000;

struct Listings {
  std::mutex mutex;
  std::unordered_map<std::string, Listing> by_folder;  // the folder's full path
};

Listings& listings() {
  static Listings* all = new Listings;
  return *all;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool vouches(const Listing& l, const struct stat& st) {
  return l.device == st.st_dev && l.inode == st.st_ino && same_time(l.modified, st.st_mtim) &&
         same_time(l.changed, st.st_ctim);
}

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

// Lists the folder `fd` (the stat `st` taken before) the way the walk reads
// it; false when the listing could not be read to its end.
bool list_folder(int fd, const struct stat& st, Listing& out) {
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.modified = st.st_mtim;
  out.changed = st.st_ctim;
  // The listing is read straight from the kernel in large blocks: no
  // directory stream, whose set-up costs two more calls per folder.
  alignas(8) char block[32768];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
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
        if (name != "data") out.folders.emplace_back(name);
      } else if (name == "data.json") {
        out.data_file = true;
      }
    }
  }
}

}  // namespace

void walk_data_files_remembering_listings(const std::filesystem::path& root,
                                          const std::function<void(const std::string&, const struct stat&)>& visit) {
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return;
  const bool keep = stamps_locally(root_fd);
  // Times of changes from now on are at least this (the file systems above
  // stamp from the coarse clock, or a finer one that is never behind it).
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::string root_text = root.native();
  Listings& kept = listings();
  std::vector<std::string> stack{std::string()};  // "" is the root itself
  std::string file;
  Listing fresh;
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    struct stat st {};
    const int got = folder.empty() ? ::fstat(root_fd, &st) : ::fstatat(root_fd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (got != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string key = root_text + '/' + folder;
    const Listing* listing = nullptr;
    std::unique_lock lock(kept.mutex);
    if (keep) {
      auto at = kept.by_folder.find(key);
      if (at != kept.by_folder.end() && vouches(at->second, st)) listing = &at->second;
    }
    if (listing == nullptr) {
      lock.unlock();
      const int fd = folder.empty() ? ::dup(root_fd)
                                    : ::openat(root_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      fresh = Listing{};
      const bool whole = list_folder(fd, st, fresh);
      ::close(fd);
      lock.lock();
      if (keep && whole && before(st.st_mtim, now) && before(st.st_ctim, now) &&
          (kept.by_folder.size() < kMostListings || kept.by_folder.contains(key))) {
        listing = &(kept.by_folder[key] = std::move(fresh));
      } else {
        kept.by_folder.erase(key);
        listing = &fresh;
      }
    }
    for (const std::string& name : listing->folders)
      stack.push_back(folder.empty() ? name : folder + '/' + name);
    const bool data_file = listing->data_file;
    lock.unlock();
    if (!data_file) continue;
    file.assign(folder);
    if (!file.empty()) file += '/';
    file += "data.json";
    struct stat data {};
    if (::fstatat(root_fd, file.c_str(), &data, 0) != 0) continue;
    visit(std::as_const(file), data);
  }
  ::close(root_fd);
}

}  // namespace qm::time_logs
