#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

TEST(FolderLockTest, SecondProcessWaitsForTheHolder) {
  qm::testing::TempDir dir;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = FolderLock::acquire(dir.path());
    if (!lock) ::_exit(2);
    dir.write("held", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dir.write("released", "");
    ::_exit(0);
  }
  while (!std::filesystem::exists(dir / "held")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto lock = FolderLock::acquire(dir.path());
  ASSERT_TRUE(lock) << lock.error().display();
  EXPECT_TRUE(std::filesystem::exists(dir / "released"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Anything that can read the folder can flock it: a program shown the
// folder read-only (a fenced round) holding that lock holds no writer up.
TEST(FolderLockTest, ALockOfTheFolderItselfHoldsNoWriterUp) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  std::filesystem::create_directories(dir / "config/Tallyfern");  // where a daemon has run
  const int reader = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(FolderLock::acquire(dir.path()) ? 0 : 2);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 500 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(reader);
  EXPECT_EQ(ended, child) << "the writer waited on the reader's lock";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The first writer of a folder may make the configuration folder (a key, a
// receipt) while it holds the folder's lock; a thread that comes after then
// locks the stand-in. The two must still take turns.
TEST(FolderLockTest, ThreadsTakeTurnsWhileTheConfigurationFolderIsMade) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  std::filesystem::create_directories(dir / "cards");
  std::atomic<bool> first_holds = false, second_done = false, overlapped = false;
  std::thread first([&] {
    auto lock = FolderLock::acquire(dir / "cards");  // no configuration folder yet: the folder itself
    ASSERT_TRUE(lock);
    std::filesystem::create_directories(dir / "config/Tallyfern");  // made while held
    first_holds = true;
    // The second thread now has its stand-in to lock; it must wait still.
    for (int i = 0; i < 30 && !second_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    overlapped = second_done.load();
  });
  while (!first_holds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread second([&] {
    auto lock = FolderLock::acquire(dir / "cards");
    ASSERT_TRUE(lock);
    second_done = true;
  });
  first.join();
  second.join();
  EXPECT_FALSE(overlapped) << "the second thread held the folder while the first did";
  EXPECT_TRUE(second_done);
}

TEST(FolderLockTest, MissingFolderFails) {
  qm::testing::TempDir dir;
  auto lock = FolderLock::acquire(dir / "absent");
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().display().starts_with("Failed to open folder ")) << lock.error().display();
}

}  // namespace
}  // namespace qm::platform
