#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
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

// Whose turn it is at a folder among this process's threads. Taken before
// the file lock and given back after it, by whichever thread ends the lock.
struct FolderLock::Turn {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
};

namespace {

// The turn of the folder `st` names, the same for every name of it; kept
// for the process's life (one for each folder ever locked).
std::shared_ptr<FolderLock::Turn> take_turn(const struct stat& st) {
  static std::mutex turns_lock;
  static std::map<std::pair<dev_t, ino_t>, std::shared_ptr<FolderLock::Turn>> turns;
  std::shared_ptr<FolderLock::Turn> turn;
  {
    std::lock_guard hold(turns_lock);
    auto& slot = turns[{st.st_dev, st.st_ino}];
    if (!slot) slot = std::make_shared<FolderLock::Turn>();
    turn = slot;
  }
  std::unique_lock wait(turn->mutex);
  turn->freed.wait(wait, [&] { return !turn->taken; });
  turn->taken = true;
  return turn;
}

void give_turn(const std::shared_ptr<FolderLock::Turn>& turn) {
  if (!turn) return;
  {
    std::lock_guard hold(turn->mutex);
    turn->taken = false;
  }
  turn->freed.notify_one();
}

}  // namespace

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return fail(Error::from_errno(errno).context("Failed to open folder " + folder.string() + " for locking"));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(Error::from_errno(err).context("Failed to look at folder " + folder.string() + " for locking"));
  }
  // The process's own turn first: its threads may pick different files to
  // lock (the stand-in is used once the configuration folder exists).
  std::shared_ptr<Turn> turn = take_turn(st);
  // A lock of the folder itself could be taken by anything that can read
  // it (flock needs no write access): a fenced round, shown the folder
  // read-only, would hold every writer of the folder up for as long as it
  // liked. The stand-in lies where no round can open it.
  if (const int stand_in = open_stand_in(st); stand_in >= 0) {
    ::close(fd);
    fd = stand_in;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    give_turn(turn);
    return fail(Error::from_errno(err).context("Failed to lock folder " + folder.string()));
  }
  return FolderLock(fd, std::move(turn));
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  give_turn(turn_);
}

}  // namespace qm::platform
