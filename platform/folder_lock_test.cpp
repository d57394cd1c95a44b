#include "platform/files.h"
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/proc_files.h"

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

// A deadline bounds the wait for the process's own turn as well as the
// file lock, and names who holds it; the lock is had once it is free.
TEST(FolderLockTest, ADeadlineEndsTheWaitAndNamesTheHolder) {
  qm::testing::ScopedEnv env;
  qm::testing::TempDir dir;
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  std::filesystem::create_directories(dir / "cards");
  {
    auto held = FolderLock::acquire(dir / "cards");
    ASSERT_TRUE(held);
    std::optional<Result<FolderLock>> other;
    std::thread waiter([&] {
      other.emplace(
          FolderLock::acquire(dir / "cards", std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    });
    waiter.join();
    ASSERT_FALSE(*other);
    EXPECT_TRUE(FolderLock::timed_out(other->error()));
    EXPECT_EQ(other->error().message(), "another thread of this program");
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = FolderLock::acquire(dir / "cards");
    if (!lock || ::write(ready[1], "y", 1) != 1) ::_exit(2);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  auto late = FolderLock::acquire(dir / "cards", std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  ASSERT_FALSE(late);
  EXPECT_TRUE(FolderLock::timed_out(late.error()));
  EXPECT_TRUE(late.error().message().starts_with("process " + std::to_string(child))) << late.error().message();
  ::kill(child, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(FolderLock::acquire(dir / "cards", std::chrono::steady_clock::now() + std::chrono::seconds(5)));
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
// receipt) while it holds the folder's lock. The thread that comes after
// must still wait for it.
TEST(FolderLockTest, ThreadsTakeTurnsWhileTheConfigurationFolderIsMade) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  std::filesystem::create_directories(dir / "cards");
  std::atomic<bool> first_holds = false, second_done = false, overlapped = false;
  std::thread first([&] {
    auto lock = FolderLock::acquire(dir / "cards");  // no configuration folder yet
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

namespace fs = std::filesystem;

// Whether process `pid` waits in /proc/locks for a flock.
bool waits_for_a_lock(pid_t pid) {
  std::istringstream locks(read_proc_file("/proc/locks").value_or(""));
  const std::string holder = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(holder) != std::string::npos) return true;
  return false;
}

void wait_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// An empty file as a mark another process looks for.
void leave_mark(const fs::path& file) { std::ofstream made(file); }

// One writer of a card on a machine's first use, in a process of its own:
// once it is told the other writer's id it takes the card folder's lock,
// makes the private configuration folder as a first answer does (the
// receipts' key lies there), adds its line to the card, and stays inside
// until the other writer has come in as well, waits for the lock or is
// done. Finding the other inside leaves an "overlap" mark.
[[noreturn]] void write_the_card(const fs::path& root, const std::string& me, const std::string& other, int told) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pid_t peer = 0;
  if (::read(told, &peer, sizeof peer) != static_cast<ssize_t>(sizeof peer)) ::_exit(2);
  auto lock = FolderLock::acquire(root / "cards");
  if (!lock) ::_exit(3);
  const auto overlap = [&] {
    if (fs::exists(root / ("in-" + other))) leave_mark(root / ("overlap-" + me));
  };
  overlap();
  if (!make_private_folders(*daemon_private_folder())) ::_exit(4);
  leave_mark(root / ("in-" + me));
  {
    const std::string text = read_file(root / "cards/card.md").value_or("");
    std::ofstream(root / "cards/card.md", std::ios::trunc) << text << me << "\n";
  }
  while (!fs::exists(root / ("in-" + other)) && !fs::exists(root / ("out-" + other)) && !waits_for_a_lock(peer))
    wait_a_moment();
  overlap();
  fs::remove(root / ("in-" + me));
  leave_mark(root / ("out-" + me));
  ::_exit(0);
}

// Two processes write one card on a fresh home, where the private
// configuration folder is made by the first write under the lock: the
// second comes either once the first is inside or at the same moment. Both
// must lock the same file, never be inside at once, and keep both lines.
TEST(FolderLockTest, TwoProcessesOfAFirstUseNeverHoldTheFolderAtOnce) {
  for (const bool at_once : {false, true}) {
    for (int round = 0; round < 25; ++round) {
      SCOPED_TRACE(std::string(at_once ? "at once" : "once the first is in") + ", round " + std::to_string(round));
      qm::testing::TempDir dir;
      qm::testing::ScopedEnv env;
      env.set("XDG_CONFIG_HOME", (dir / "config").string());  // made by neither before the lock
      fs::create_directories(dir / "cards");
      // The writers and their pipes, ended however the round ends.
      struct Writers {
        int tell_first[2] = {-1, -1}, tell_second[2] = {-1, -1};
        std::vector<pid_t> running;
        ~Writers() {
          for (const pid_t child : running) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
          }
          for (const int fd : {tell_first[0], tell_first[1], tell_second[0], tell_second[1]})
            if (fd >= 0) ::close(fd);
        }
      } writers;
      ASSERT_EQ(::pipe(writers.tell_first), 0);
      ASSERT_EQ(::pipe(writers.tell_second), 0);
      const pid_t first = ::fork();
      ASSERT_GE(first, 0);
      if (first == 0) write_the_card(dir.path(), "first", "second", writers.tell_first[0]);
      writers.running.push_back(first);
      const pid_t second = ::fork();
      ASSERT_GE(second, 0);
      if (second == 0) write_the_card(dir.path(), "second", "first", writers.tell_second[0]);
      writers.running.push_back(second);
      ASSERT_EQ(::write(writers.tell_first[1], &second, sizeof second), static_cast<ssize_t>(sizeof second));
      if (!at_once)
        while (!fs::exists(dir / "in-first") && !fs::exists(dir / "out-first")) wait_a_moment();
      ASSERT_EQ(::write(writers.tell_second[1], &first, sizeof first), static_cast<ssize_t>(sizeof first));
      while (!writers.running.empty()) {
        int status = 0;
        ASSERT_EQ(::waitpid(writers.running.back(), &status, 0), writers.running.back());
        writers.running.pop_back();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      EXPECT_FALSE(fs::exists(dir / "overlap-first") || fs::exists(dir / "overlap-second"))
          << "both processes held the folder at once";
      const std::string text = read_file(dir / "cards/card.md").value_or("");
      EXPECT_TRUE(text == "first\nsecond\n" || text == "second\nfirst\n") << text;
      if (HasFailure()) return;
    }
  }
}

// The folder itself is locked only where the private folder cannot be made
// at all, the same for every process; on a first use the lock makes it.
TEST(FolderLockTest, TheFolderItselfIsLockedOnlyWhereThePrivateFolderCannotBeMade) {
  struct Case {
    const char* name;
    bool file_in_its_place;
  };
  for (const Case& c : {Case{"first use", false}, Case{"a file where the configuration folder goes", true}}) {
    SCOPED_TRACE(c.name);
    qm::testing::TempDir dir;
    qm::testing::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    if (c.file_in_its_place) dir.write("config", "");
    fs::create_directories(dir / "cards");
    auto lock = FolderLock::acquire(dir / "cards");
    ASSERT_TRUE(lock) << lock.error().display();
    const int probe = ::open((dir / "cards").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const bool folder_free = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
    ::close(probe);
    EXPECT_EQ(folder_free, !c.file_in_its_place);
    EXPECT_EQ(fs::is_directory(dir / "config/Tallyfern/private/folder-locks"), !c.file_in_its_place);
  }
}

// Out of descriptors the stand-in cannot be opened, though another process
// may hold it: the lock fails, not falls back to the folder itself.
TEST(FolderLockTest, AFailureOfTheMomentFailsTheLock) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' checks of the lock's objects open descriptors of their
  // own, and with none left they end the child before the lock can fail.
  GTEST_SKIP() << "no descriptor left for the sanitizers' own checks";
#endif
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  fs::create_directories(dir / "cards");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the folder's descriptor and no other.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) ::_exit(2);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest) + 1, static_cast<rlim_t>(lowest) + 1};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    auto lock = FolderLock::acquire(dir / "cards");
    ::_exit(!lock && lock.error().display().starts_with("Failed to lock folder ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(FolderLockTest, MissingFolderFails) {
  qm::testing::TempDir dir;
  auto lock = FolderLock::acquire(dir / "absent");
  ASSERT_FALSE(lock);
  EXPECT_TRUE(lock.error().display().starts_with("Failed to open folder ")) << lock.error().display();
}

}  // namespace
}  // namespace qm::platform
