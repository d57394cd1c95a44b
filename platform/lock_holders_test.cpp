#include "platform/lock_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

bool lock_range(int fd, int command, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, command, &lock) == 0;
}

// A process-bound lock of another process, and a lock bound to an open file
// (which /proc/locks lists with no process), are each found with their
// holder, range and kind; a file nobody locks and a missing one have none.
TEST(LockHolders, FindsEachKindOfRecordLockWithItsHolder) {
  qm::testing::TempDir tmp;
  const fs::path shm = tmp.path() / "index-shm", db = tmp.path() / "index", quiet = tmp.path() / "quiet";
  for (const fs::path& p : {shm, db, quiet}) std::ofstream(p) << "x";

  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(shm.c_str(), O_RDONLY);
    const char ok = fd >= 0 && lock_range(fd, F_SETLK, F_RDLCK, 0, 0) ? 'y' : 'n';
    (void)::write(ready[1], &ok, 1);
    char done;
    (void)::read(release[0], &done, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  const int own = ::open(db.c_str(), O_RDWR);
  ASSERT_GE(own, 0);
  ASSERT_TRUE(lock_range(own, F_OFD_SETLK, F_WRLCK, 120, 3));

  const auto held = locks_held_on({quiet, shm, db, tmp.path() / "missing"});
  ::close(own);
  (void)::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

  ASSERT_EQ(held.size(), 2u);
  const HeldLock& posix = held[0].file == 1 ? held[0] : held[1];
  const HeldLock& ofd = held[0].file == 1 ? held[1] : held[0];
  EXPECT_EQ(posix.file, 1u);
  EXPECT_EQ(posix.pid, child);
  EXPECT_FALSE(posix.ofd);
  EXPECT_FALSE(posix.write);
  EXPECT_EQ(posix.first, 0u);
  EXPECT_FALSE(posix.last.has_value());
  EXPECT_TRUE(posix.overlaps(120, 122));

  EXPECT_EQ(ofd.file, 2u);
  EXPECT_EQ(ofd.pid, ::getpid());
  EXPECT_TRUE(ofd.ofd);
  EXPECT_TRUE(ofd.write);
  EXPECT_EQ(ofd.first, 120u);
  EXPECT_EQ(ofd.last, std::optional<std::uint64_t>(122));
  EXPECT_TRUE(ofd.overlaps(122, 200));
  EXPECT_FALSE(ofd.overlaps(123, 128));

  EXPECT_TRUE(locks_held_on({shm, db}).empty());  // all let go
}

}  // namespace
}  // namespace qm::platform
