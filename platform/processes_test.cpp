#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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

// A process that waits on `gate` and then runs `sleep 30` in its place: a
// child of this process, or, `apart`, one whose parent ended at once (so it
// descends from this process no more). Killed at the end.
struct LateExec {
  explicit LateExec(bool apart) {
    int told[2];
    EXPECT_EQ(::pipe(gate), 0);
    EXPECT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (apart && ::fork() != 0) ::_exit(0);
      const pid_t me = ::getpid();
      (void)::write(told[1], &me, sizeof me);
      char go = 0;
      (void)::read(gate[0], &go, 1);
      char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
      ::execvp("sleep", argv);
      ::_exit(127);
    }
    ::close(gate[0]);
    ::close(told[1]);
    EXPECT_EQ(::read(told[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    ::close(told[0]);
    if (apart) ::waitpid(child, nullptr, 0);
    waited = !apart;
  }
  // Lets it run sleep, and waits until it does.
  void exec() {
    EXPECT_EQ(::write(gate[1], "x", 1), 1);
    ::close(gate[1]);
    const auto self = current_executable();
    for (int i = 0; i < 5000 && read_link_now() == self; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::optional<std::filesystem::path> read_link_now() const {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    return exe;
  }
  ~LateExec() {
    ::kill(pid, SIGKILL);
    if (waited) ::waitpid(pid, nullptr, 0);
  }
  int gate[2] = {-1, -1};
  pid_t pid = 0;
  bool waited = false;
};

// Pass after pass, the picker reads the links of the new and the picked
// processes, this process's own, and a few of the rest: a process not of
// this one that runs another program in its place long after it started is
// still seen within a round of them; a child of this process at the next pass.
TEST(Processes, APickerReadsFewLinksAndSeesAProgramRunInAProcesssPlace) {
  const std::optional<std::filesystem::path> self = current_executable();
  for (const bool apart : {true, false}) {
    LateExec late(apart);
    ASSERT_GT(late.pid, 0);
    EXPECT_EQ(descendants_of(::getpid()).contains(late.pid), !apart);
    const auto runs_another = [&](std::int64_t pid, const std::optional<std::filesystem::path>& exe) {
      return pid == late.pid && exe && exe != self;
    };
    ProcessPicker picker;
    for (unsigned i = 0; i < ProcessPicker::kYoungPasses; ++i) EXPECT_TRUE(picker.snapshot(runs_another).empty());
    // Past its first passes, a pass reads far fewer links than there are processes.
    const std::size_t listed = process_snapshot().size();
    const std::uint64_t before = picker.links_read();
    (void)picker.snapshot(runs_another);
    EXPECT_LT(picker.links_read() - before, listed / 2 + 4) << listed << " processes";
    // Picked as process_snapshot picks.
    const auto itself = [](std::int64_t pid, const std::optional<std::filesystem::path>&) { return pid == ::getpid(); };
    ASSERT_EQ(picker.snapshot(itself).size(), 1u);
    EXPECT_EQ(picker.snapshot(itself)[0].cmdline, process_snapshot(itself)[0].cmdline);

    late.exec();
    ASSERT_NE(late.read_link_now(), self);
    unsigned passes = 0;
    bool picked = false;
    while (!picked && passes <= ProcessPicker::kRecheckPasses) {
      picked = picker.snapshot(runs_another).size() == 1;
      ++passes;
    }
    EXPECT_TRUE(picked) << "not seen running sleep within a round of " << ProcessPicker::kRecheckPasses << " passes";
    if (!apart) {
      EXPECT_EQ(passes, 1u) << "a child of this process is seen at the next pass";
    }
  }
}

// A process's private memory is what it allocated and touched, resident or
// swapped out; the pages of a file it maps and reads are the file's, though
// no other process maps them.
TEST(Processes, PrivateMemoryCountsWhatTheProcessAllocatedNotTheFilesItReads) {
  constexpr std::size_t kSize = 32u << 20;
  const long page = ::sysconf(_SC_PAGESIZE);
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "mapped";
  {
    const std::string chunk(1 << 20, 'x');
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < kSize / chunk.size(); ++i) out << chunk;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto* mapped = static_cast<const volatile char*>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0));
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto before = process_usage(::getpid());
  ASSERT_TRUE(before) << before.error().display();
  long sum = 0;
  for (std::size_t at = 0; at < kSize; at += static_cast<std::size_t>(page)) sum += mapped[at];
  EXPECT_EQ(sum, static_cast<long>('x') * static_cast<long>(kSize / static_cast<std::size_t>(page)));
  const auto read = process_usage(::getpid());
  ASSERT_TRUE(read);
  EXPECT_GE(read->rss_bytes, before->rss_bytes + kSize / 2) << "the file's pages are resident";
  EXPECT_LT(read->private_bytes, before->private_bytes + kSize / 4) << "yet they are not the process's own";

  auto* anon =
      static_cast<volatile char*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(anon, MAP_FAILED);
  for (std::size_t at = 0; at < kSize; at += static_cast<std::size_t>(page)) anon[at] = 1;
  const auto allocated = process_usage(::getpid());
  ASSERT_TRUE(allocated);
  EXPECT_GE(allocated->private_bytes, read->private_bytes + kSize - kSize / 8) << "memory it wrote is its own";
  ::munmap(const_cast<char*>(anon), kSize);
  ::munmap(const_cast<char*>(mapped), kSize);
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
