#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"

namespace qm::platform {

namespace {

// A failure of this process's own or of the moment (no descriptor, no
// room, no memory, a failing disk, a folder removed while it was made):
// another process may make the private folder or its file meanwhile and
// lock it, so this one must not lock the folder in its place.
bool passes(int err) {
  switch (err) {
    case ENOENT:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EAGAIN:
    case EINTR:
      return true;
    default:
      return false;
  }
}

// The file whose lock stands for the folder's: in the private folder, named
// by the folder's device and inode, so every process of this user that
// locks the folder, under whatever name, meets the same file. The private
// folder is made here when it is missing (the first write makes it anyway:
// the receipts' key lies there), so that no process locks the folder
// itself merely because it came before the folder was made: one that did
// would be inside beside the next, which finds the folder and locks this
// file. -1 where the private folder cannot be made at all (no home folder,
// a refusal, a file in its place), the same for every process of this
// user, so none of them holds this file then; a failure that passes fails.
Result<int> open_stand_in(const struct stat& folder) {
  const auto place = daemon_private_folder();
  if (!place) return -1;
  const std::filesystem::path locks = *place / "folder-locks";
  if (auto made = make_private_folders(locks); !made) {
    if (passes(made.error().os_error())) return fail(std::move(made).error());
    return -1;
  }
  const std::filesystem::path file = locks / (std::to_string(static_cast<unsigned long long>(folder.st_dev)) + "-" +
                                              std::to_string(static_cast<unsigned long long>(folder.st_ino)) + ".lock");
  for (;;) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (passes(errno)) return fail(Error::from_errno(errno).context("cannot open " + file.string()));
    return -1;
  }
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
// None when `deadline` passed first.
std::shared_ptr<FolderLock::Turn> take_turn(const struct stat& st,
                                            std::optional<std::chrono::steady_clock::time_point> deadline) {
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
  if (deadline) {
    if (!turn->freed.wait_until(wait, *deadline, [&] { return !turn->taken; })) return nullptr;
  } else {
    turn->freed.wait(wait, [&] { return !turn->taken; });
  }
  turn->taken = true;
  return turn;
}

// Who holds the lock of the open file `fd`, as the kernel's list of locks
// tells it: "process 123 (vim)"; "a program this one cannot name" when the
// list says nothing.
std::string holder_of(int fd) {
  constexpr std::string_view kUnnamed = "a program this one cannot name";
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string(kUnnamed);
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const int locks = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  std::string list;
  if (locks >= 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(locks, buffer, sizeof buffer)) > 0;) list.append(buffer, static_cast<std::size_t>(n));
    ::close(locks);
  }
  // "1: FLOCK  ADVISORY  WRITE 12345 fe:00:10960786 0 EOF"; a waiter's
  // line has "->" after its number.
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find('\n', at), list.size());
    std::vector<std::string> words;
    for (std::size_t i = at; i < end;) {
      while (i < end && list[i] == ' ') ++i;
      const std::size_t from = i;
      while (i < end && list[i] != ' ') ++i;
      if (i > from) words.emplace_back(list, from, i - from);
    }
    at = end + 1;
    if (words.size() < 6 || words[1] != "FLOCK" || words[5] != id) continue;
    std::string comm;
    const int file = ::open(("/proc/" + words[4] + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
      char name[64];
      const ssize_t n = ::read(file, name, sizeof name);
      if (n > 0) comm.assign(name, static_cast<std::size_t>(n));
      ::close(file);
    }
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return "process " + words[4] + (comm.empty() ? std::string() : " (" + comm + ")");
  }
  return std::string(kUnnamed);
}

Error lock_timed_out(std::string holder) { return Error(std::move(holder), Error::from_errno(ETIMEDOUT)); }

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
  return acquire_until(folder, std::nullopt);
}

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder,
                                       std::chrono::steady_clock::time_point deadline) {
  return acquire_until(folder, deadline);
}

bool FolderLock::timed_out(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause())
    if (e->os_error() == ETIMEDOUT) return true;
  return false;
}

Result<FolderLock> FolderLock::acquire_until(const std::filesystem::path& folder,
                                             std::optional<std::chrono::steady_clock::time_point> deadline) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return fail(Error::from_errno(errno).context("Failed to open folder " + folder.string() + " for locking"));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(Error::from_errno(err).context("Failed to look at folder " + folder.string() + " for locking"));
  }
  // The process's own turn first: its threads then never wait on each
  // other's file lock, whichever file each of them locks.
  std::shared_ptr<Turn> turn = take_turn(st, deadline);
  if (!turn) {
    ::close(fd);
    return fail(lock_timed_out("another thread of this program"));
  }
  // A lock of the folder itself could be taken by anything that can read
  // it (flock needs no write access): a fenced round, shown the folder
  // read-only, would hold every writer of the folder up for as long as it
  // liked. The stand-in lies where no round can open it.
  auto stand_in = open_stand_in(st);
  if (!stand_in) {
    ::close(fd);
    give_turn(turn);
    return fail(std::move(stand_in).error().context("Failed to lock folder " + folder.string()));
  }
  if (*stand_in >= 0) {
    ::close(fd);
    fd = *stand_in;
  }
  // With a deadline, the lock is asked for without waiting, again and
  // again, a few milliseconds apart: a wait in flock could not be cut.
  while (::flock(fd, deadline ? LOCK_EX | LOCK_NB : LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    if (deadline && errno == EWOULDBLOCK) {
      if (std::chrono::steady_clock::now() >= *deadline) {
        std::string holder = holder_of(fd);
        ::close(fd);
        give_turn(turn);
        return fail(lock_timed_out(std::move(holder)));
      }
      ::usleep(5000);
      continue;
    }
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
