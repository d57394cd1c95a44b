// git's index file read entry by entry, in fixed pieces, never whole: the
// index of a million tracked files is some 100 MB on disk and more than
// that in the library's memory, where a look over every entry needs only
// the one at hand.
//
//   IndexStream stream(git_dir / "index");
//   IndexEntry e;
//   while (stream.next(e)) look_at(e);            // in git's order: path, then stage
//   if (stream.declined()) take_the_library_road(*stream.declined());
//
// Rules: the entries are only known good once next() gave false and
// declined() is empty: the trailing checksum, the extensions and the count
// are checked at the end. Anything the reader does not know for sure (a
// version other than 2, 3 and 4, an extension git marks as required, such
// as a split or sparse index, flags it does not know, entries out of
// order, a short or damaged file) declines, and the caller reads the index
// the library's way. A missing file is an empty index, as git has it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace qm::vault_repo {

struct IndexEntry {
  std::uint32_t ctime_s = 0, ctime_ns = 0, mtime_s = 0, mtime_ns = 0;
  std::uint32_t dev = 0, ino = 0, mode = 0, uid = 0, gid = 0, size = 0;
  std::array<unsigned char, 20> id{};
  std::uint16_t flags = 0;     // as stored: assume-valid, extended, stage, name length
  std::uint16_t extended = 0;  // the extended flags (version 3 and up), else 0
  std::string path;

  static constexpr std::uint16_t kAssumeValid = 0x8000;
  static constexpr std::uint16_t kExtended = 0x4000;
  static constexpr std::uint16_t kSkipWorktree = 0x4000;  // in `extended`
  static constexpr std::uint16_t kIntentToAdd = 0x2000;   // in `extended`
  int stage() const { return (flags >> 12) & 3; }

  // The modes git records, and the kind bits of a mode.
  static constexpr std::uint32_t kTypeMask = 0170000;
  static constexpr std::uint32_t kFileMode = 0100644, kExecMode = 0100755, kLinkMode = 0120000;
  // The mode git records for a file or link of the work tree, from its
  // stat mode: a link, else executable by its owner or not.
  static std::uint32_t mode_of(unsigned st_mode) {
    if ((st_mode & kTypeMask) == kLinkMode) return kLinkMode;
    return (st_mode & 0100) ? kExecMode : kFileMode;
  }
};

class IndexStream {
 public:
  explicit IndexStream(const std::filesystem::path& file);
  ~IndexStream();
  IndexStream(const IndexStream&) = delete;
  IndexStream& operator=(const IndexStream&) = delete;

  // The next entry into `entry` (its path's room reused); false at the end
  // or once declined.
  bool next(IndexEntry& entry);
  // Starts again at the first entry of the same file, whatever was renamed
  // over its name meanwhile.
  void rewind();
  // Why the reader gave up, none while it has not.
  const std::optional<std::string>& declined() const { return declined_; }
  // The index's version and its count of entries (0 for a missing file).
  std::uint32_t version() const { return version_; }
  std::uint32_t count() const { return count_; }
  // The file's change time as read when it was opened (seconds and
  // nanoseconds): an entry stamped at or after it may be racily clean.
  std::int64_t mtime_s() const { return mtime_s_; }
  std::int64_t mtime_ns() const { return mtime_ns_; }
  // The tree id git cached for all of the index's entries (its cached
  // trees' root, when valid), known once next() gave false and nothing
  // declined: the entries then make exactly that tree.
  const std::optional<std::array<unsigned char, 20>>& cached_root_tree() const { return cached_root_; }

 private:
  void start();
  bool decline(std::string why);
  // Makes at least `n` bytes stand in the buffer past `at_`; false at the
  // end of the file (or a read error, declined).
  bool want(std::size_t n);
  void consume(std::size_t n);
  std::uint32_t be32(std::size_t at) const;
  std::uint16_t be16(std::size_t at) const;
  bool read_entry(IndexEntry& entry);
  void read_cached_root(std::uint64_t length);
  bool finish();

  int fd_ = -1;
  std::optional<std::string> declined_;
  std::uint32_t version_ = 0, count_ = 0, read_ = 0;
  std::int64_t mtime_s_ = 0, mtime_ns_ = 0;
  std::uint64_t size_ = 0;      // the file's size
  std::uint64_t consumed_ = 0;  // bytes taken from the file so far (hashed)
  std::vector<unsigned char> buffer_;
  std::size_t at_ = 0, end_ = 0;  // the unread bytes are buffer_[at_, end_)
  std::uint64_t file_at_ = 0;     // where the next read begins
  bool done_ = false;
  std::string previous_;  // the last entry's path and stage, for the order and version 4's prefixes
  int previous_stage_ = -1;
  std::optional<std::array<unsigned char, 20>> cached_root_;
  platform::Sha1Stream sha_;
};

// git's index file written entry by entry into `fd` (the caller's lock
// file), in the version given (2, 3 or 4), the count given first, the
// checksum last; of the extensions only the root of the cached trees, when
// given. Entries must come in git's order; false once a write failed or
// the count or order does not hold.
class IndexWriter {
 public:
  IndexWriter(int fd, std::uint32_t version, std::uint32_t count);
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;
  bool put(const IndexEntry& entry);
  // Writes the root of the cached trees (the tree every entry makes, when
  // given) and the checksum: true when every entry was written and the
  // count held.
  bool finish(const std::optional<std::array<unsigned char, 20>>& root_tree = std::nullopt);

 private:
  bool out(const void* data, std::size_t size);
  bool flush();

  int fd_;
  std::uint32_t version_, count_, written_ = 0;
  bool failed_ = false;
  std::string previous_;
  std::vector<unsigned char> buffer_;
  platform::Sha1Stream sha_;
};

}  // namespace qm::vault_repo
