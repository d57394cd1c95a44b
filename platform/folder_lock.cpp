#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/folders.h"

namespace qm::platform {

namespace {

// The file whose lock stands for the folder's: in the private folder, named
// by the folder's device and inode, so every process of this user that
// locks the folder, under whatever name, meets the same file. None where
// the application's configuration folder, which holds the private one, is
// not there yet (no daemon has run, so no round either: nothing is made in
// the configuration folder for a lock) or the folder cannot be made.
int open_stand_in(const struct stat& folder) {
  const auto place = daemon_private_folder();
  std::error_code ec;
  if (!place || !std::filesystem::is_directory(place->parent_path(), ec)) return -1;
  const std::filesystem::path locks = *place / "folder-locks";
  if (!make_private_folders(locks)) return -1;
  const std::filesystem::path file = locks / (std::to_string(static_cast<unsigned long long>(folder.st_dev)) + "-" +
                                              std::to_string(static_cast<unsigned long long>(folder.st_ino)) + ".lock");
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return fail(Error::from_errno(errno).context("Failed to open folder " + folder.string() + " for locking"));
  // A lock of the folder itself could be taken by anything that can read
  // it (flock needs no write access): a fenced round, shown the folder
  // read-only, would hold every writer of the folder up for as long as it
  // liked. The stand-in lies where no round can open it.
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (const int stand_in = open_stand_in(st); stand_in >= 0) {
      ::close(fd);
      fd = stand_in;
    }
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return fail(Error::from_errno(err).context("Failed to lock folder " + folder.string()));
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace qm::platform
