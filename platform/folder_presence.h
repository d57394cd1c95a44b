// Whether a path still names the folder it named: a folder is known by its
// identity on its disk (device and inode), which a rename keeps, so a folder
// moved, removed or replaced by another at the same path is told apart from
// one still in place, and a moved one can be found again beside its old
// place.
//
//   const auto id = folder_identity(root);                 // while it is there
//   auto watch = FolderPresence::start(root, *id, [](const FolderLeft& left) { ... }, 1s);
//   watch->reset();   // stops: the thread ends, the inotify instance is closed
//
// Rules a caller must know:
// - The watch hears the folder's own move and deletion, and those of every
//   folder above it, from the kernel at once, and looks at the path every
//   `look_every` as well (a network disk, a folder above that could not be
//   watched); the handler is called once, on the watch's own thread, and
//   the watch ends after it.
// - A path that cannot be looked at for another reason (permissions) counts
//   as the folder still there: only a missing path, or another folder or a
//   file at it, counts as the folder gone.
// - The handler must not destroy its own watch.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/error.h"

namespace qm::platform {

// A folder's device and inode, and when it was made where the file system
// tells (0 where it does not): a folder removed and another made at its
// place may be given the same inode, never the same birth time.
struct FolderIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  long long born_ns = 0;
  friend bool operator==(const FolderIdentity& a, const FolderIdentity& b) {
    return a.dev == b.dev && a.ino == b.ino && (a.born_ns == 0 || b.born_ns == 0 || a.born_ns == b.born_ns);
  }
};

// The identity of the folder at `path` (links followed); none when no
// folder is there.
std::optional<FolderIdentity> folder_identity(const std::filesystem::path& path);

// When the folder at `path` (links followed) was made, in nanoseconds since
// 1970, where its file system keeps a birth time; none otherwise. With the
// identity it tells a folder from a later one given the same inode.
std::optional<long long> folder_birth_ns(const std::filesystem::path& path);

// A folder with identity `id` among the entries of `place`'s parent folder
// (the folder moved or renamed beside its old place). The listing is
// bounded: a home folder of many thousand entries is not walked to the end.
std::optional<std::filesystem::path> find_folder_beside(const std::filesystem::path& place, const FolderIdentity& id,
                                                        std::size_t limit = 4096);

// How the folder left its path.
struct FolderLeft {
  std::filesystem::path path;
  // Where it is now, when found beside its old place.
  std::optional<std::filesystem::path> moved_to;
};

using FolderLeftHandler = std::function<void(const FolderLeft&)>;

class FolderPresence {
 public:
  // Watches `path`, which names the folder `id` now (a caller that found it
  // gone already is told so at once, on the watch's thread).
  static Result<std::unique_ptr<FolderPresence>> start(const std::filesystem::path& path, const FolderIdentity& id,
                                                       FolderLeftHandler on_left, std::chrono::milliseconds look_every);
  ~FolderPresence();
  FolderPresence(const FolderPresence&) = delete;
  FolderPresence& operator=(const FolderPresence&) = delete;

  // Ends the thread (a handler being run finishes first). Idempotent.
  void stop();

  struct State;

 private:
  explicit FolderPresence(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace qm::platform
