// Watches of single files, on inotify, read without blocking by the
// caller's own thread: a watch is of the file itself (its inode), so a
// write through any of its names reaches it, where a folder's watch hears
// only of the names in that folder. For the files that have more than one
// name, which a folder's events cannot tell of.
//
//   auto watches = FileWatches::open();
//   watches->watch(root / "Notes/a.md", "Notes/a.md");   // added, or no watch left
//   std::vector<std::string> keys;
//   if (!watches->changed(keys)) ...;                     // events lost: look at every file watched
//
// Rules a caller must know:
// - Each watch has the caller's key; two keys may name one file (two of its
//   names are watched), and each is told.
// - A watch follows its file, not its path: a file put in its place by a
//   rename is another, which watch() of the same key takes up.
// - inotify's watches are counted per user across the machine
//   (fs.inotify.max_user_watches): when they are out, watch() says so and
//   the caller must look at that file another way.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

class FileWatches {
 public:
  static Result<FileWatches> open();
  FileWatches() = default;
  ~FileWatches();
  FileWatches(FileWatches&& other) noexcept;
  FileWatches& operator=(FileWatches&& other) noexcept;
  FileWatches(const FileWatches&) = delete;
  FileWatches& operator=(const FileWatches&) = delete;

  bool is_open() const { return fd_ >= 0; }

  enum class Added {
    watched,     // the file `path` names now is watched under `key`
    no_watches,  // the user's inotify watches are out
    failed,      // no such file, or no watch to be had for it
  };
  // Watches the file `path` names, under `key` (its watch of another file
  // before given up).
  Added watch(const std::filesystem::path& path, const std::string& key);
  void unwatch(const std::string& key);
  std::size_t size() const { return by_key_.size(); }

  // Appends the keys whose file was written, truncated, given or lost a
  // name, or had its times or permissions set since the last call (a key
  // may come more than once). False when the kernel dropped events or the
  // instance failed: then every file watched may have changed. A file gone
  // (its last name removed) is told and its watch ends.
  bool changed(std::vector<std::string>& keys);

 private:
  explicit FileWatches(int fd) : fd_(fd) {}
  void forget_key(const std::string& key);
  int fd_ = -1;
  std::unordered_map<int, std::vector<std::string>> keys_;  // by watch descriptor
  std::unordered_map<std::string, int> by_key_;
};

}  // namespace qm::platform
