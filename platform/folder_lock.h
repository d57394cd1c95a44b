// An advisory lock on a folder, shared by every process of this user that
// takes it: writers of one file that other programs also write (config.json)
// take turns across processes, not only across threads. The lock is held on
// a file of the private folder that stands for the folder (named by its
// device and inode), never on the folder itself, which a program that may
// only read it (a fenced round) could lock as well. The private folder is
// made for it where it is missing, so that the processes of a machine's
// first use, before anything made that folder, lock the same file as every
// later one; only where it cannot be made at all (no home folder, a
// refusal, a file in its place), which holds for every process of this
// user alike, is the folder itself locked. The threads of one process also
// take turns by the folder itself, before either file lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/error.h"

namespace qm::platform {

class FolderLock {
 public:
  // Blocks until this process holds the exclusive lock of `folder`.
  static Result<FolderLock> acquire(const std::filesystem::path& folder);

  // As acquire, giving up at `deadline` (this process's own turn counted in
  // it): a holder stopped while it holds the lock holds no one up for
  // longer. The failure then names who holds it ("process 123 (vim)", or
  // "another thread of this program") and its cause is ETIMEDOUT
  // (timed_out tells it).
  static Result<FolderLock> acquire(const std::filesystem::path& folder,
                                    std::chrono::steady_clock::time_point deadline);
  static bool timed_out(const Error& error);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), turn_(std::move(other.turn_)) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

  // The folder's turn among this process's threads (defined in the source).
  struct Turn;

 private:
  static Result<FolderLock> acquire_until(const std::filesystem::path& folder,
                                          std::optional<std::chrono::steady_clock::time_point> deadline);
  FolderLock(int fd, std::shared_ptr<Turn> turn) : fd_(fd), turn_(std::move(turn)) {}
  int fd_;
  std::shared_ptr<Turn> turn_;
};

}  // namespace qm::platform
