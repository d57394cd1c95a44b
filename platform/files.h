// File operations the standard library does not offer: durable writes and
// the raw reads whose failures keep the operating system's error code.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

struct stat;

namespace qm::platform {

// The whole file as bytes. Only a regular file is read, opened without
// waiting: a FIFO, a device or a socket fails with "not a regular file" (a
// folder with EISDIR) at once.
Result<std::string> read_file(const std::filesystem::path& path);

// The absolute path of what lies at `path`, every link followed (as
// std::filesystem::canonical gives it); none when nothing lies there. The
// kernel resolves it once, as it opens the path, instead of one look per
// component.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kFileTooLarge = "file too large";

// The whole of a regular file of at most `max_bytes`. The kind of file is
// checked on the opened descriptor (opened without waiting, so a FIFO cannot
// hold the read): anything else (a FIFO, a device, a folder, a socket) fails
// with "not a regular file", a file larger than `max_bytes`, or one that grows
// past it while being read, with "file too large". Other failures keep the
// operating system's error code.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// As read_regular_file, for a file that someone else may have put in place
// (a control file a fenced agent can write): a link at `path` itself is
// never followed and fails with ELOOP.
Result<std::string> read_regular_file_not_through_link(const std::filesystem::path& path, std::uint64_t max_bytes);

// As read_regular_file, for a file whose real path was worked out and
// checked before (that it lies in a folder it may be read from) where
// someone else can change the folders on the way: the file read is the one
// the kernel names `real` once it is open, so a folder on the way swapped
// for a link after the check reads nothing (kNotWhereItWasFound, with
// ELOOP as its cause). `real` is absolute, with every link resolved.
inline constexpr std::string_view kNotWhereItWasFound = "not where it was found";
Result<std::string> read_regular_file_at_real_path(const std::filesystem::path& real, std::uint64_t max_bytes);

// A regular file open for reading, with its size when it was opened: for a
// reader that takes it in parts rather than whole. Closed with the object
// unless its descriptor was taken (`release`).
class OpenRegularFile {
 public:
  OpenRegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~OpenRegularFile();
  OpenRegularFile(OpenRegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  OpenRegularFile& operator=(OpenRegularFile&&) = delete;
  OpenRegularFile(const OpenRegularFile&) = delete;
  OpenRegularFile& operator=(const OpenRegularFile&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // The descriptor, now the caller's to close.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  std::uint64_t size_;
};

// As read_regular_file_at_real_path, the file left open instead of read.
Result<OpenRegularFile> open_regular_file_at_real_path(const std::filesystem::path& real);

// The first `max_bytes` of a regular file (all of a shorter one), for a
// reader that looks at a file's head alone: opened without waiting, links
// followed; anything but a regular file fails with "not a regular file".
Result<std::string> read_regular_file_head(const std::filesystem::path& path, std::uint64_t max_bytes);

// True when reading the file at `path` from its start to its end fails at
// the disk (EIO: an unreadable sector, a failing device), as a program's
// own reads of it would; false once every byte reads, and for a file that
// cannot be opened. Reads in large blocks and stops at the first failure.
bool reads_fail_at_disk(const std::filesystem::path& path);

// What identifies a file or folder on this machine, links followed: its
// device and inode numbers.
struct FileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  auto operator<=>(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::filesystem::path& path);

// What any change of a file moves, links followed: which file it is (device
// and inode), its modification and status-change times (nanoseconds) and its
// size. A rewrite within the same second, a restored time, a change of its
// permissions or another file renamed into its place all give another stamp:
// the one rule of sameness for everything kept of what a file held. None
// when it does not exist or cannot be read.
struct FileStamp {
  FileId id;
  long long modified_ns = 0;
  long long changed_ns = 0;
  unsigned long long size = 0;
  auto operator<=>(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
// The stamp of what a stat call gave.
FileStamp stamp_of(const struct ::stat& st);

// The clock this machine stamps file times from (the coarse real-time
// clock), in nanoseconds since 1970. On a file system that stamps from it
// (OpenFolder::stamps_from_clock), a change of a file made after a reading
// is stamped at or after that reading: a stamp whose times both lie before
// a reading taken before the stamp was, changes with any later change of
// the file, however soon.
long long file_clock_ns();

// The latest time a file system may have stamped anything by now, in
// nanoseconds since 1970: the exact real-time clock. A file system that
// keeps fine-grained times (ext4, XFS, Btrfs and tmpfs on Linux 6.13 and
// later) stamps the change of a file whose times were looked at from the
// exact clock, and every other change and new entry from the coarse one
// raised to the latest exact stamp any process on the machine was given:
// its stamps run ahead of file_clock_ns by up to two of that clock's
// ticks, more when a tick comes late, but never ahead of this clock. What
// was made or changed before a reading is stamped at or before it.
long long latest_file_stamp_ns();

// What read_regular_file read: the file opened, as it was when opened,
// before its first byte was read.
struct ReadFileState {
  FileStamp stamp;
  bool many_names = false;  // the file has more than one name (hard links)
};
// As read_regular_file, with `state` set from the opened file.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, ReadFileState& state);
// The first `head_bytes` of the regular file `name` in the folder open at
// `folder_fd` (all of a shorter one), never through a link (ELOOP), with
// `state` set from the opened file (its whole size among it). A file that
// is not regular or is larger than `max_bytes` fails as read_regular_file.
Result<std::string> read_regular_head_at(int folder_fd, const char* name, std::uint64_t max_bytes,
                                         std::uint64_t head_bytes, ReadFileState& state);

// Creates or truncates `path`, writes all of `bytes` and flushes them to
// stable storage before returning. With `mode`, the file gets exactly those
// permission bits (the process's umask does not narrow them).
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<unsigned> mode = std::nullopt);

// As write_file_synced, but only ever makes a new file: fails with EEXIST
// when anything, a link included, lies at `path`, and never follows a link.
// Without `mode` the file gets 0666 narrowed by the process's umask; on a
// file system that keeps no Unix modes it gets the mount's, `mode` or not.
Result<void> write_new_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                   std::optional<unsigned> mode = std::nullopt);

// Flushes a file's data and its own metadata to stable storage.
Result<void> sync_file(const std::filesystem::path& path);

// A file just written and still open, for its writer to flush and close
// without looking its path up again. Closed when dropped.
class OpenWrittenFile {
 public:
  OpenWrittenFile() = default;
  explicit OpenWrittenFile(int fd) : fd_(fd) {}
  ~OpenWrittenFile();
  OpenWrittenFile(OpenWrittenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenWrittenFile& operator=(OpenWrittenFile&& other) noexcept;
  OpenWrittenFile(const OpenWrittenFile&) = delete;
  OpenWrittenFile& operator=(const OpenWrittenFile&) = delete;
  // The data and the file's own metadata on stable storage.
  Result<void> sync();
  // Closes now, with the failure close may carry (delayed write errors).
  Result<void> close();
  // Sets the file's modification time (nanoseconds since 1970).
  Result<void> set_modified_time(long long ns);

 private:
  int fd_ = -1;
};

// What lies at a path itself, a link not followed.
struct EntryState {
  FileStamp stamp;
  unsigned mode = 0;  // permission bits (mode & 07777)
  bool regular = false;
  bool link = false;
};
// None when nothing lies at `path`; other failures keep the system's code.
Result<std::optional<EntryState>> look_at(const std::filesystem::path& path);

// One folder held open, so that its entries are read, looked at, made and
// renamed by name, relative to it, without the folder's path being looked up
// for each of them. An entry's name is one plain component (no '/'), and the
// string holding it ends in a NUL. Closed when dropped.
class OpenFolder {
 public:
  OpenFolder() = default;
  // The folder at `path`, links followed.
  static Result<OpenFolder> open(const std::filesystem::path& path);
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Where the folder lies now, as the system names it; empty when that
  // cannot be told (it was removed, or no /proc).
  std::filesystem::path path() const;

  // What lies at `name` itself, a link not followed; none when nothing
  // lies there. Other failures keep the system's code.
  Result<std::optional<EntryState>> look(const char* name) const;

  // As read_regular_file of the entry, with `state` set from the opened
  // file; never through a link: an entry that is a link fails with ELOOP.
  Result<std::string> read_regular(const char* name, std::uint64_t max_bytes, ReadFileState& state) const;

  // As write_new_file_open, the new file made in this folder.
  Result<OpenWrittenFile> write_new_file(const char* name, std::string_view bytes,
                                         std::optional<unsigned> mode = std::nullopt) const;
  // Renames the entry `from` to `to`, replacing a file at `to`.
  Result<void> rename(const char* from, const char* to) const;
  // As rename_no_replace, inside this folder: true when renamed, false (and
  // `from` left in place) when something lies at `to`.
  Result<bool> rename_no_replace(const char* from, const char* to) const;
  // Removes the entry (not a folder); nothing there is no failure.
  void remove(const char* name) const;
  // Flushes the folder's entries (a rename inside it) to stable storage.
  Result<void> sync() const;
  // As in_memory_file_system, for the file system holding this folder.
  bool in_memory() const;
  // Whether the file system holding this folder stamps its files' times
  // from this machine's clock, to the nanosecond (ext4, XFS, Btrfs, tmpfs):
  // not one that keeps whole seconds, nor another machine's file system.
  bool stamps_from_clock() const;

 private:
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// As write_new_file_synced, without the flush: the file is left open for
// its writer to flush (a batch of new files flushed together before any is
// renamed).
Result<OpenWrittenFile> write_new_file_open(const std::filesystem::path& path, std::string_view bytes,
                                            std::optional<unsigned> mode = std::nullopt);

// Whether the file system holding `path` keeps its files in memory alone
// (tmpfs, ramfs), where a flush has no device to wait for.
bool in_memory_file_system(const std::filesystem::path& path);

// The permission bits (mode & 07777) of the file `path` names, links
// followed; none when it does not exist or cannot be read.
std::optional<unsigned> file_mode(const std::filesystem::path& path);

// Whether this process may make and remove entries in the folder `path`
// (write and search rights, as the kernel decides them for it: a read-only
// mount counts too); false for a path that is no folder.
bool folder_writable(const std::filesystem::path& path);

// Narrows an existing file of this user's that grants anything to others to
// mode 0600, links followed; a missing file, one that is private already,
// another user's, one that is not a regular file (a folder, FIFO or device),
// or one on a file system that keeps no Unix modes is left alone. For files of the daemon written before they were kept private.
Result<void> make_file_private(const std::filesystem::path& path);

// Flushes a folder's entries (a rename inside it) to stable storage.
Result<void> sync_folder(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file at `to`.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// As rename_path, and the file replaced is then emptied (truncated to no
// bytes): its blocks are given back at once and nothing of it can be read
// any more, by the processes that still hold it open too. The folder's
// entries are flushed.
Result<void> rename_emptying_replaced(const std::filesystem::path& from, const std::filesystem::path& to);

// Empties the file at `path` (truncated to no bytes) and removes it; no
// file there is no failure.
Result<void> empty_and_remove(const std::filesystem::path& path);

// Removes the entry at `path` (a file or a link itself, never what a link
// leads to; not a folder); no entry there, or no folder, is no failure.
Result<void> remove_entry(const std::filesystem::path& path);

// Renames `from` to `to` only when nothing lies at `to`: true when renamed,
// false (and `from` left in place) when `to` exists. Atomic: of two callers
// naming one `to`, exactly one wins.
Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `path` (mode 0600) and writes `bytes`; fails with EEXIST when
// anything, a link included, lies at the path. Never follows a link.
Result<void> write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

// Copies the whole of `from` into a new file `to` (mode 0600), created as
// write_new_private_file creates it. Gives the bytes copied.
Result<std::uint64_t> copy_to_new_private_file(const std::filesystem::path& from, const std::filesystem::path& to);
// As copy_to_new_private_file, and the new file then gets the permission
// bits of `from`.
Result<std::uint64_t> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A file kept open for appending, such as a log: created when missing (mode
// 0600, never through a link), an existing one of this user's narrowed to
// 0600, each `append` one write at the end, so that processes sharing the
// file never split each other's lines.
class AppendFile {
 public:
  static Result<AppendFile> open(const std::filesystem::path& path);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  ~AppendFile();
  Result<void> append(std::string_view bytes) const;
  // True when the process's standard error is this very file.
  bool is_standard_error() const;

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Writes all of `bytes` to standard error, unbuffered.
void write_standard_error(std::string_view bytes);

// The last modification time of `path` (links followed).
Result<std::chrono::system_clock::time_point> modified_time(const std::filesystem::path& path);

}  // namespace qm::platform
