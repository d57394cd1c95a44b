// One folder's files with their modification times, read in one listing:
// each entry is examined relative to the open folder, so a listing of n files
// costs one directory read and n stats and builds no path objects. For
// watchers that compare a folder's state between passes, and for the walks
// over large trees of notes.
//
//   for (const TimedEntry& e : list_files_with_times("/v/Registry/me/questions", ".md"))
//     seen[e.name] = e.mtime_nanos;
//
//   FolderListing listing("/v/Registry/me/photos");
//   std::string_view name;
//   EntryKind kind;
//   while (listing.next(name, kind)) { auto facts = listing.facts(name, true); ... }
//   if (listing.error()) { /* not opened, or broke off part-way */ }
#pragma once

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace qm::platform {

// A file's stamp as a listing takes it, links followed, and whether the
// file has more than one name (a change through another of them raises no
// event in this folder).
struct ListedStamp {
  FileStamp stamp;
  bool many_names = false;
  friend bool operator==(const ListedStamp&, const ListedStamp&) = default;
};
// None when nothing is there, or a folder; a link that leads nowhere has an
// empty stamp.
std::optional<ListedStamp> stamp_as_listed(const std::filesystem::path& path);

struct TimedEntry {
  std::string name;
  std::uint64_t mtime_nanos = 0;  // links followed; 0 when it cannot be read or lies before 1970
  ListedStamp stamp;              // links followed; empty when it cannot be read
};

// The entries whose name ends with `suffix` (the part after the last dot is
// the suffix's, so ".md" alone is no match) and that are not folders, by
// name in byte order; none when the folder cannot be listed.
std::optional<std::vector<TimedEntry>> list_files_with_times(const std::filesystem::path& folder,
                                                             std::string_view suffix);

// One entry as list_files_with_times would give it, from a stat of that
// entry alone: none when it is absent or a folder (a link followed); its
// time, 0 when that cannot be read. For a watcher told that one file
// changed, which need not list the folder again.
std::optional<std::uint64_t> file_time_as_listed(const std::filesystem::path& path);

// What a folder's listing tells of an entry without a stat; `unknown` when
// the file system does not say.
enum class EntryKind { folder, link, other, unknown };

// What a stat of one entry found.
struct EntryFacts {
  bool folder = false;
  bool link = false;
  std::int64_t mtime_seconds = 0;  // as the file system holds it (may be negative)
  std::int64_t mtime_nanos = 0;    // the part below the second
  ListedStamp stamp;
};

// One folder, open for a listing in the file system's order ("." and ".."
// left out) and for stats of its entries relative to it.
class FolderListing {
 public:
  explicit FolderListing(const std::filesystem::path& folder);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  bool is_open() const { return dir_ != nullptr; }
  // Why the folder could not be opened, or why the listing broke off (the
  // entries read before then count); empty otherwise.
  std::error_code error() const { return error_; }
  // The next entry: its name (valid until the next call) and kind. False at
  // the end and on a failure.
  bool next(std::string_view& name, EntryKind& kind);
  // The entry's facts, with a link followed or not; none when it cannot be
  // read (a broken link followed, an entry gone meanwhile). `name` must be
  // followed by a NUL, as the names `next` gives are.
  std::optional<EntryFacts> facts(std::string_view name, bool follow_links) const;
  // The open folder's descriptor, for reading its entries; -1 when it is
  // not open.
  int fd() const;
  // Where the open folder lies now, as the system names it; empty when
  // that cannot be told.
  std::filesystem::path path() const;

 private:
  DIR* dir_ = nullptr;
  std::error_code error_;
};

}  // namespace qm::platform
