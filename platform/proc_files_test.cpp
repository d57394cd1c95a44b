#include "platform/proc_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace qm::platform {
namespace {

TEST(ProcFiles, StatFieldsCountFromTheNamesLastParenthesis) {
  struct Case {
    std::string text;
    std::optional<ProcStat> want;
  };
  const Case cases[] = {
      {"42 (sh) S 7 42 40 0 -1", ProcStat{'S', 7, 42, 40}},
      {"42 (a) b (c)) Z 1 2 3 4", ProcStat{'Z', 1, 2, 3}},
      {"42 (sh) S 7 42 40 34816 42 4194560 120 0 0 0 1 2 0 0 20 0 1 0 98765 1000 200", ProcStat{'S', 7, 42, 40, 98765}},
      {"42 (sh)", std::nullopt},
      {"42 (sh) S 7", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_proc_stat(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->state, c.want->state) << c.text;
    EXPECT_EQ(got->parent, c.want->parent) << c.text;
    EXPECT_EQ(got->group, c.want->group) << c.text;
    EXPECT_EQ(got->session, c.want->session) << c.text;
    EXPECT_EQ(got->started, c.want->started) << c.text;
  }
}

TEST(ProcFiles, OwnProcessIsReadAndAnEndedOneIsGone) {
  const auto self = read_proc_stat(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->parent, ::getppid());
  EXPECT_EQ(self->session, ::getsid(0));
  EXPECT_GT(self->started, 0u);
  const auto pids = proc_pids();
  EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string proc = "/proc/" + std::to_string(child);
  EXPECT_FALSE(read_proc_stat(child));
  EXPECT_FALSE(read_proc_file(proc + "/cmdline"));
  EXPECT_TRUE(proc_folder_names(proc + "/fd").empty());
}

// Processes end between the listing and the open, and between the open and
// the read: every walk still ends with an answer, and never throws.
TEST(ProcFiles, WalksWhileThousandsOfShortProcessesComeAndGo) {
  constexpr int kProcesses = 3000;
  std::atomic<int> ended = 0;
  std::thread storm([&] {
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t child = ::fork();
      if (child == 0) ::_exit(0);
      if (child > 0) ::waitpid(child, nullptr, 0);
      ended.fetch_add(1);
    }
  });
  int walks = 0;
  bool self_seen_each_walk = true;
  do {
    bool self_seen = false;
    for (const std::int64_t pid : proc_pids()) {
      const std::string proc = "/proc/" + std::to_string(pid);
      const auto stat = read_proc_stat(pid);
      (void)read_proc_file(proc + "/cmdline");
      (void)read_proc_file(proc + "/status");
      (void)proc_folder_names(proc + "/fd");
      if (pid == ::getpid()) self_seen = stat.has_value();
    }
    self_seen_each_walk = self_seen_each_walk && self_seen;
    ++walks;
  } while (ended.load() < kProcesses);
  storm.join();
  EXPECT_TRUE(self_seen_each_walk);
  EXPECT_GT(walks, 0);
}

}  // namespace
}  // namespace qm::platform
