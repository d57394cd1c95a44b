// Whether anything changed in a set of folders since it was last asked, on
// inotify, read without blocking by the caller's own thread: no thread, no
// debounce. Each folder is watched by itself (its own entries), under a tag
// of the caller's (0 to 31); a caller that walks a tree adds each folder it
// lists.
//
//   auto watch = ChangeWatch::open();
//   bool fresh = *watch->watch(folder, 2);  // true: not watched before
//   if (watch->changed() & (1u << 2)) ...;   // something moved there since
//
// Rules a caller must know:
// - A watch added after its folder was listed misses what changed in
//   between: only a listing made while every folder listed was already
//   watched can stand in for the next one.
// - A folder removed or moved away counts as a change under its tag, and
//   its watch ends; overflow of the kernel's queue counts as a change under
//   every tag.
// - Changes made on another machine to a folder it shares over the network
//   are not seen; `sees_every_change` tells such folders apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

class ChangeWatch {
 public:
  static Result<ChangeWatch> open();
  ChangeWatch() = default;
  ~ChangeWatch();
  ChangeWatch(ChangeWatch&& other) noexcept;
  ChangeWatch& operator=(ChangeWatch&& other) noexcept;
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // Watches `folder`'s own entries, a link not followed, under `tag`. True
  // when the watch is new, false when the folder was watched already.
  Result<bool> watch(const std::filesystem::path& folder, unsigned tag);

  // The tags (a bit each) under which something changed since the last
  // call: an entry made, written, moved, removed or given other
  // permissions; every tag when the kernel dropped events or a watched
  // folder went away.
  std::uint32_t changed();

  // One change that changed_entries names.
  struct Entry {
    std::filesystem::path folder;  // the watched folder
    std::string name;              // the entry in it; empty: the folder itself went away
    unsigned tag = 0;
    bool is_folder = false;  // the entry is a folder
  };
  // As changed(), naming each entry that changed, in the order it happened
  // (an entry may come more than once). False when the kernel dropped
  // events or the instance failed: then the names are not all there.
  bool changed_entries(std::vector<Entry>& out);

  // Whether every change to files under `folder` goes through this machine's
  // kernel, so that a watch sees it: false on a network or user-space file
  // system (NFS, SMB, FUSE and the like), or when it cannot be told.
  static bool sees_every_change(const std::filesystem::path& folder);

 private:
  struct Watched {
    unsigned tag = 0;
    std::filesystem::path folder;
  };
  explicit ChangeWatch(int fd) : fd_(fd) {}
  // Reads what is waiting; names the entries when `entries` is given. False
  // when something was lost.
  bool read_events(std::uint32_t& tags, std::vector<Entry>* entries);
  int fd_ = -1;
  std::unordered_map<int, Watched> tags_;  // by watch descriptor
};

}  // namespace qm::platform
