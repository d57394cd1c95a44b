#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/testing/temp_dir.h"

extern char** environ;

namespace qm::platform {
namespace {

// A `sleep` child in `folder`, waited for at the end.
struct SleepChild {
  explicit SleepChild(const std::filesystem::path& folder) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    EXPECT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    std::filesystem::current_path(before);
  }
  ~SleepChild() {
    if (pid <= 0) return;  // never started: 0 would name this process's own group
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = 0;
};

TEST(Processes, SnapshotShowsAChildsExecutableArgumentsAndFolder) {
  testing::TempDir dir;
  SleepChild child(dir.path());
  // The child may still be between fork and exec for a moment.
  std::optional<ProcessFacts> found;
  for (int i = 0; i < 500 && !(found && found->cmdline.size() == 2 && found->cmdline[0] == "sleep"); ++i) {
    auto all = process_snapshot();
    auto it = std::find_if(all.begin(), all.end(), [&](const ProcessFacts& f) { return f.pid == child.pid; });
    if (it != all.end()) found = *it;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(found->cmdline, (std::vector<std::string>{"sleep", "30"}));
  EXPECT_EQ(found->parent_pid, ::getpid());
  ASSERT_TRUE(found->cwd);
  EXPECT_EQ(*found->cwd, std::filesystem::canonical(dir.path()));
  ASSERT_TRUE(found->exe);
  EXPECT_EQ(found->exe->filename().native().find("sleep") != std::string::npos || found->exe->filename() == "coreutils",
            true);
  EXPECT_TRUE(process_running_secs(child.pid).has_value());
  // Picked by its program, it keeps every fact; the rest are left out.
  const auto picked = process_snapshot(
      [&](std::int64_t pid, const std::optional<std::filesystem::path>& exe) { return pid == child.pid && exe; });
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].cmdline, found->cmdline);
  EXPECT_EQ(picked[0].cwd, found->cwd);
  EXPECT_EQ(picked[0].parent_pid, ::getpid());
  EXPECT_EQ(current_executable(), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(ProcessHandle, SignalsItsProcessAndSeesItEnd) {
  testing::TempDir dir;
  SleepChild child(dir.path());
  auto handle = ProcessHandle::open(child.pid);
  ASSERT_TRUE(handle) << handle.error().display();
  EXPECT_FALSE(handle->has_exited());
  ASSERT_TRUE(handle->send_signal(SIGTERM));
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(handle->has_exited());
  EXPECT_TRUE(handle->send_signal(SIGTERM));  // gone: nothing to do
  EXPECT_FALSE(ProcessHandle::open(0));
  EXPECT_FALSE(ProcessHandle::open(-5));
}

TEST(RandomBytes, GivesFreshBytesOfTheLengthAsked) {
  auto a = random_bytes(32);
  auto b = random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace qm::platform
