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
// - A path is reported once per batch, with its last kind of change.
// - When the kernel drops events (its queue overflowed) the batch holds one
//   `overflow` event naming the root: the caller should rescan.
// - The callback must not destroy its own watcher.
#pragma once

#include <chrono>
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

class FolderWatcher {
 public:
  static Result<std::unique_ptr<FolderWatcher>> start(const std::filesystem::path& root,
                                                      std::chrono::milliseconds debounce, FolderBatchHandler on_batch,
                                                      WatchScope scope = WatchScope::tree);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Ends the thread (a batch being handed over finishes first) and closes
  // the inotify instance; pending events are dropped. Idempotent.
  void stop();

  struct State;

 private:
  explicit FolderWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qm::platform
