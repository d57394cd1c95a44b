#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

TEST(FolderLockTest, MissingFolderFails) {
  qm::testing::TempDir dir;
  auto lock = FolderLock::acquire(dir / "absent");
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().display().starts_with("Failed to open folder ")) << lock.error().display();
}

}  // namespace
}  // namespace qm::platform
