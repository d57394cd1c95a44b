// Watching a folder tree for changed files, on inotify. Events are gathered
// and handed over in batches once the tree has been quiet for the debounce
// time (a folder that never goes quiet is still handed over after five
// debounce times), on the watcher's own thread.
//
//   auto watcher = FolderWatcher::start(folder, 2s, [](std::vector<FolderEvent> batch) { ... });
//   if (!watcher) ...;            // the folder cannot be watched
//   watcher->reset();             // stops: the thread ends, the inotify instance is closed
//
// Rules a caller must know:
// - Sub-folders are watched as they appear; files already in a new folder are
//   reported as written. Links to folders are never followed (no loops).
// - A folder deleted or moved out of the tree is reported as its own path
//   `removed`: what lay below it is gone with it. A folder moved within the
//   tree is that, and its files are reported as written at its new place.
// - A path is reported once per batch, with its last kind of change.
// - When the kernel drops events (its queue overflowed) the batch holds one
//   `overflow` event naming the root: the caller should rescan.
// - The callback must not destroy its own watcher.
// - quiet_since tells, without waiting for a batch, whether anything at all
//   happened in the tree since a mark: for a caller that skips a walk of the
//   tree while nothing moved.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

enum class FolderChange { written, removed, overflow };

struct FolderEvent {
  std::filesystem::path path;
  FolderChange change = FolderChange::written;
  friend bool operator==(const FolderEvent&, const FolderEvent&) = default;
};

using FolderBatchHandler = std::function<void(std::vector<FolderEvent>)>;

// The whole tree below the root, or the root's own entries only.
enum class WatchScope { tree, folder };

// Whether a change of a file's times or mode alone (touch, chmod) counts as
// a change; written files are reported either way.
enum class AttributeChanges { ignored, seen };

class FolderWatcher {
 public:
  static Result<std::unique_ptr<FolderWatcher>> start(const std::filesystem::path& root,
                                                      std::chrono::milliseconds debounce, FolderBatchHandler on_batch,
                                                      WatchScope scope = WatchScope::tree,
                                                      AttributeChanges attributes = AttributeChanges::ignored);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Ends the thread (a batch being handed over finishes first) and closes
  // the inotify instance; pending events are dropped. Idempotent.
  void stop();

  // A mark of what the watcher has seen so far, and whether nothing at all
  // happened in the tree since that mark: no event read or waiting to be
  // read, no folder left unwatched (a watch the system refused, the root
  // removed or moved) and the watcher still running.
  std::uint64_t activity_mark() const;
  bool quiet_since(std::uint64_t mark) const;

  // Whether the folder lies on a file system whose every change passes
  // through this machine's kernel, so that a watch sees it (a disk of its
  // own, not a network share or a file system in user space).
  static bool sees_every_change(const std::filesystem::path& folder);

  struct State;

 private:
  explicit FolderWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qm::platform
