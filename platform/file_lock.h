// An exclusive advisory lock on one file, held by whichever process of this
// user takes it first and released when that process ends (however it
// ends): the lock of a service of which only one may run at a time. The
// holder writes its process id into the file, so that a process that finds
// the lock taken can tell who holds it.
//
//   auto lock = FileLock::try_acquire(cache / "daemon.lock");
//   if (!lock) ...                                   // the file could not be opened
//   if (!*lock) { auto holder = read_lock_holder(cache / "daemon.lock"); ... }
//   (*lock)->record_holder(current_process_id());
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/error.h"

namespace qm::platform {

class FileLock {
 public:
  // Takes the lock of `path` (the file is created with mode 0600 when
  // missing and never opened through a link) unless another open of it
  // holds the lock; none then.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

  // Replaces the file's content with `pid` in decimal.
  Result<void> record_holder(std::int64_t pid) const;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// The process id a holder recorded in the lock file; none when the file is
// missing, empty or holds anything else.
std::optional<std::int64_t> read_lock_holder(const std::filesystem::path& path);

// Whether process `pid` has the file at `path` open (the same file, by
// device and inode, whatever name it was opened under).
bool process_holds_file(std::int64_t pid, const std::filesystem::path& path);

}  // namespace qm::platform
