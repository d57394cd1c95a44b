#include "core-lib/daemon/one_per_vault.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/file_lock.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

using namespace std::chrono_literals;

// A process of its own that takes the lock, records itself and waits; with
// `stubborn` it ignores the request to stop.
pid_t holder(const std::filesystem::path& lock, bool stubborn) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (stubborn) ::signal(SIGTERM, SIG_IGN);
  auto taken = platform::FileLock::try_acquire(lock);
  if (!taken || !*taken || !(*taken)->record_holder(::getpid())) ::_exit(3);
  for (;;) ::pause();
}

void wait_until_held(const std::filesystem::path& lock, pid_t pid) {
  for (int i = 0; i < 500 && platform::read_lock_holder(lock) != pid; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(platform::read_lock_holder(lock), pid);
}

TEST(VaultDaemonLock, AFreeLockIsTakenAtOnceAndHeldUntilReleased) {
  qm::testing::TempDir dir;
  const auto lock = dir / "daemon.lock";
  {
    auto taken = take_vault_daemon_lock(lock, 15s);
    ASSERT_TRUE(taken) << taken.error().display();
    EXPECT_EQ(taken->stopped, 0u);
    EXPECT_EQ(platform::read_lock_holder(lock), ::getpid());
    EXPECT_EQ(vault_daemon_running(lock), std::nullopt);  // this process is no other daemon
    auto again = platform::FileLock::try_acquire(lock);   // another open of the file, as another daemon's
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
  auto after = platform::FileLock::try_acquire(lock);
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);
}

// The daemon holding the lock is asked to stop and the start takes its
// place; one that ignores the request is forced once the grace has passed.
TEST(VaultDaemonLock, TheHolderIsStoppedOrForcedAndTheLockTaken) {
  qm::testing::TempDir dir;
  const auto lock = dir / "daemon.lock";
  for (bool stubborn : {false, true}) {
    SCOPED_TRACE(stubborn ? "ignores SIGTERM" : "stops when asked");
    const pid_t pid = holder(lock, stubborn);
    ASSERT_GT(pid, 0);
    wait_until_held(lock, pid);
    EXPECT_EQ(vault_daemon_running(lock), pid);
    const auto start = std::chrono::steady_clock::now();
    auto taken = take_vault_daemon_lock(lock, 400ms);
    ASSERT_TRUE(taken) << taken.error().display();
    EXPECT_EQ(taken->stopped, 1u);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WTERMSIG(status), stubborn ? SIGKILL : SIGTERM);
    // Forced only once the grace passed; one that stops when asked is told
    // by its signal (a loaded machine can take longer than the grace to end
    // it).
    if (stubborn) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    }
    EXPECT_EQ(platform::read_lock_holder(lock), ::getpid());
  }
}

// A lock whose holder cannot be told (its file names no process that has
// it open) is never taken over blindly: the start ends with the reason, and
// the process the file names is left alone.
TEST(VaultDaemonLock, AHolderThatCannotBeFoundEndsTheStartWithAReason) {
  qm::testing::TempDir dir;
  const auto lock = dir / "daemon.lock";
  const pid_t bystander = ::fork();
  ASSERT_GE(bystander, 0);
  if (bystander == 0) {
    for (;;) ::pause();
  }
  auto held = platform::FileLock::try_acquire(lock);  // held by this process, under another open
  ASSERT_TRUE(held && *held);
  ASSERT_TRUE((*held)->record_holder(bystander));
  EXPECT_EQ(vault_daemon_running(lock), std::nullopt);  // named, but without the file open
  auto taken = take_vault_daemon_lock(lock, 100ms);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().display(), "another program holds " + lock.string() +
                                         " and cannot be found; not starting a second daemon for this vault");
  const pid_t reaped = ::waitpid(bystander, nullptr, WNOHANG);
  EXPECT_EQ(reaped, 0);  // never signalled
  if (reaped == 0) {     // a reaped child's id may be another's by now
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
  }
}

}  // namespace
}  // namespace qm::daemon
