// Watching folder trees that another program writes, for a caller that must
// act on each new entry the moment it is there: every entry made, renamed
// into place or written to its end is handed over at once, one by one, on
// the watch's own thread, with no gathering and no quiet time waited for.
//
//   auto watch = TreeWatch::start({notes, tmp}, [](const TreeEntrySeen& seen) { ... });
//   watch->reset();   // stops: the thread ends, the inotify instance is closed
//
// Rules a caller must know:
// - Every folder below the roots is watched, and new folders as they
//   appear; the entries a new folder already holds when its watch is set
//   (made before the watch could see them) are handed over too, as are
//   those of a folder renamed into the tree whole. Links are never followed.
// - An entry is handed over once per event: a file made and then written is
//   handed over twice. Removals are not handed over.
// - A folder that cannot be watched or listed for want of its owner's read
//   or search bits (a mode another program of the same user set) gets them
//   back, as its owner may, and is watched then. One that still cannot be
//   (another user's, a watch the kernel refused) is handed over with
//   `unseen` set: what is made in it is not seen.
// - When the kernel drops events (its queue overflowed) `gap` is set on one
//   hand-over naming the root: the caller should look through the tree
//   itself.
// - A folder `descend` says no to is handed over but not watched, nor
//   anything below it.
// - The handler must not destroy its own watch.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

struct TreeEntrySeen {
  std::filesystem::path path;  // the entry (or, with `gap`, the root)
  std::filesystem::path root;  // the root it lies below
  bool folder = false;
  bool gap = false;
  bool unseen = false;
  // When the watch read the kernel's event (or found the entry in a new folder).
  std::chrono::steady_clock::time_point read_at;
};

using TreeEntryHandler = std::function<void(const TreeEntrySeen&)>;
// Whether to watch what lies below the folder `path` (below `root`).
using TreeDescend = std::function<bool(const std::filesystem::path& path, const std::filesystem::path& root)>;

class TreeWatch {
 public:
  // Fails when none of the roots can be watched; a root that cannot be is
  // handed over as a gap.
  static Result<std::unique_ptr<TreeWatch>> start(std::vector<std::filesystem::path> roots, TreeEntryHandler on_entry,
                                                  TreeDescend descend = nullptr);
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  // Ends the thread (an entry being handed over finishes first) and closes
  // the inotify instance. Idempotent.
  void stop();

  // How many folders are watched now. For tests and benchmarks.
  std::size_t folders_watched() const;

  struct State;

 private:
  explicit TreeWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qm::platform
