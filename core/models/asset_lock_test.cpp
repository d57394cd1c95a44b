#include "core/models/asset_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "base/testing/log_capture.h"
#include "platform/system.h"

namespace qm::models {
namespace {

constexpr std::int64_t kNow = 1'714'558'830;

std::string this_host() { return *platform::host_name(); }
std::string self() { return std::to_string(platform::current_process_id()); }

// A child that has ended and been reaped: its id names no process.
std::int32_t ended_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(AssetLock, NoLockOrUnreadableLock) {
  qm::testing::LogCapture logs;
  EXPECT_FALSE(asset_lock_is_active(std::optional<std::string>()));
  EXPECT_TRUE(asset_lock_is_active("host:42", kNow));
  EXPECT_TRUE(asset_lock_is_active("", kNow));
  EXPECT_TRUE(logs.lines().empty());
}

TEST(AssetLock, OwnProcessIdCountsWhateverHostAndAge) {
  qm::testing::LogCapture logs;
  EXPECT_TRUE(asset_lock_is_active("elsewhere:" + self() + ":0", kNow));
  EXPECT_TRUE(asset_lock_is_active("elsewhere:+" + self() + ":x", kNow));
  EXPECT_TRUE(logs.lines().empty());
}

TEST(AssetLock, HolderOnThisHost) {
  qm::testing::LogCapture logs;
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    pause();
    _exit(0);
  }
  EXPECT_TRUE(asset_lock_is_active(this_host() + ":" + std::to_string(running) + ":0", kNow));
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);

  const std::string gone = this_host() + ":" + std::to_string(ended_pid()) + ":" + std::to_string(kNow);
  EXPECT_FALSE(asset_lock_is_active(gone, kNow));
  EXPECT_FALSE(asset_lock_is_active(this_host() + ":0:" + std::to_string(kNow), kNow));
  EXPECT_FALSE(asset_lock_is_active(this_host() + ":4294967295:" + std::to_string(kNow), kNow));
  ASSERT_EQ(logs.at(log::Level::warn).size(), 3u);
  EXPECT_EQ(logs.at(log::Level::warn)[0],
            "Lock holder pid " + gone.substr(this_host().size() + 1, gone.rfind(':') - this_host().size() - 1) +
                " is no longer running (this host): " + gone + ". Ignoring lock.");
}

TEST(AssetLock, OtherHostsGoByAge) {
  qm::testing::LogCapture logs;
  const auto at = [](std::int64_t ago) { return "other-host:42:" + std::to_string(kNow - ago); };
  EXPECT_TRUE(asset_lock_is_active(at(3600), kNow));
  EXPECT_TRUE(asset_lock_is_active(at(-100), kNow));  // taken in the future
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_FALSE(asset_lock_is_active(at(3601), kNow));
  EXPECT_EQ(logs.at(log::Level::warn).at(0),
            "Lock is stale (3601s old, foreign host): " + at(3601) + ". Ignoring lock.");
  EXPECT_TRUE(asset_lock_is_active("other-host:42:soon", kNow));
  EXPECT_TRUE(asset_lock_is_active("other-host:42:+" + std::to_string(kNow), kNow));
  // The writer's stand-in for an unreadable host name is another machine's name.
  EXPECT_TRUE(asset_lock_is_active("unknown:42:" + std::to_string(kNow - 10), kNow));
  EXPECT_FALSE(asset_lock_is_active("unknown:42:" + std::to_string(kNow - 7200), kNow));
  // An unreadable process id sends even this host's lock to the age rule.
  logs.clear();
  EXPECT_FALSE(asset_lock_is_active(this_host() + ":-5:" + std::to_string(kNow - 7200), kNow));
  EXPECT_EQ(logs.at(log::Level::warn).at(0), "Lock is stale (7200s old, foreign host): " + this_host() +
                                                 ":-5:" + std::to_string(kNow - 7200) + ". Ignoring lock.");
  EXPECT_TRUE(asset_lock_is_active(this_host() + "::" + std::to_string(kNow), kNow));
}

TEST(AssetLock, ProcessIsAlive) {
  EXPECT_TRUE(process_is_alive(static_cast<std::int32_t>(platform::current_process_id())));
  EXPECT_FALSE(process_is_alive(0));
  EXPECT_FALSE(process_is_alive(-1));
  EXPECT_FALSE(process_is_alive(ended_pid()));
}

}  // namespace
}  // namespace qm::models
