// The group guard ends what its program started however the program and the
// guard end: the program's own end, a stop asked of the guard, and its
// parent's death by SIGKILL (a test killed by ctest's time-out).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/proc_files.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/known_process.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& p) { return qm::platform::read_file(p).value_or(""); }

// Waits until `done` holds; false when it still does not after `limit`
// (far above any wait a loaded machine needs).
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Ended: no such process, or one that has ended and waits to be reaped.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  auto stat = read_proc_stat(pid);
  return !stat || stat->state == 'Z';
}

// The guard has begun to wait for its signals (it asks for its parent's
// death just before).
bool waits_for_signals(pid_t guard) {
  return read_proc_file("/proc/" + std::to_string(guard) + "/wchan") == "do_sigtimedwait";
}

// A server the program leaves behind: a sleep in the background, its pid in
// `file`; `deaf` makes it ignore SIGTERM.
std::string server_script(const fs::path& file, bool deaf, bool wait) {
  return std::string(deaf ? "trap '' TERM; " : "") + "sleep 300 & echo $! > '" + file.string() + "'" +
         (wait ? "; wait" : "");
}

pid_t server_pid(const fs::path& file) {
  pid_t pid = 0;
  EXPECT_TRUE(wait_until([&] {
    const std::string text = read_text(file);
    pid = text.ends_with('\n') ? std::atoi(text.c_str()) : 0;
    return pid > 0;
  }));
  return pid;
}

TEST(GroupGuard, WhatTheProgramStartedEndsWithItHoweverItEnds) {
  struct Case {
    const char* name;
    bool program_exits;  // the program ends by itself, leaving its server
    bool deaf;           // the server ignores SIGTERM
    bool parent_killed;  // the guard's parent dies by SIGKILL; else the guard is stopped
  };
  const Case cases[] = {
      {"the program's own end", true, false, false},           {"a stop asked of the guard", false, false, false},
      {"a server deaf to SIGTERM", false, true, false},        {"the parent killed", false, false, true},
      {"the parent killed, a deaf server", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm::testing::TempDir tmp;
    const fs::path file = tmp / "server.pid";
    SpawnOptions o;
    o.program = c.parent_killed ? build_paths::spawn_host() : build_paths::group_guard();
    o.args = {"sh", "-c", server_script(file, c.deaf, !c.program_exits)};
    if (c.parent_killed) o.args.insert(o.args.begin(), build_paths::group_guard());
    o.out = Stdio::null;
    auto guard = Child::spawn(o);
    ASSERT_TRUE(guard) << guard.error().display();
    const pid_t server = server_pid(file);
    ASSERT_GT(server, 0);
    // Not the test's child: held once it runs (past its exec), so that its
    // end is told apart from another program given its id; one gone before
    // that has ended.
    const std::vector<std::string> sleeper = {"sleep", "300"};
    const std::vector<std::string> forked(o.args.end() - 3, o.args.end());  // the shell's, before the exec
    std::optional<ProcessHandle> held;
    bool gone = false;
    ASSERT_TRUE(wait_until([&] {
      ProcessFacts seen;
      held = qm::testing::handle_if_still(server, [&](const ProcessFacts& p) {
        seen = p;
        return p.cmdline == sleeper;
      });
      // Mid-exec its command line reads empty for a moment: looked at
      // again, not taken for another program's.
      gone = !held && (ended(server) || (!seen.cmdline.empty() && seen.cmdline != forked));
      return held || gone;
    }));
    EXPECT_TRUE(held || c.program_exits) << "the server ended before its guard did";
    if (c.program_exits) {
      const auto status = guard->wait_for(60s);
      ASSERT_TRUE(status);
      EXPECT_EQ(status->code, 0);
    } else if (c.parent_killed) {
      EXPECT_EQ(guard->kill_and_wait().signal, SIGKILL);
    } else {
      const ExitStatus status = guard->terminate_and_wait(60s);
      EXPECT_EQ(status.code, 128 + SIGTERM);
    }
    EXPECT_TRUE(gone || wait_until([&] { return held->has_exited(); })) << "the server outlived its guard";
    if (held) (void)held->send_signal(SIGKILL);
  }
}

TEST(GroupGuard, AStopRunsWhenTheParentDiesAndNotWhenTheGuardIsStopped) {
  for (const bool parent_killed : {true, false}) {
    SCOPED_TRACE(parent_killed ? "the parent killed" : "the guard stopped");
    qm::testing::TempDir tmp;
    const fs::path ran = tmp / "ran";
    SpawnOptions o;
    o.program = parent_killed ? build_paths::spawn_host() : build_paths::group_guard();
    o.args = {"--when-parent-ends", "sh", "-c", "echo ran > '" + ran.string() + "'"};
    if (parent_killed) o.args.insert(o.args.begin(), build_paths::group_guard());
    o.out = Stdio::pipe;
    auto host = Child::spawn(o);
    ASSERT_TRUE(host) << host.error().display();
    if (parent_killed) {
      // The host names the guard once it has started it.
      std::string line;
      char ch;
      while (::read(host->stdout_pipe().get(), &ch, 1) == 1 && ch != '\n') line += ch;
      const pid_t guard = std::atoi(line.c_str());
      ASSERT_GT(guard, 0);
      ASSERT_TRUE(wait_until([&] { return waits_for_signals(guard); }));
      EXPECT_EQ(host->kill_and_wait().signal, SIGKILL);
      EXPECT_TRUE(wait_until([&] { return read_text(ran) == "ran\n"; })) << "the stop never ran";
      EXPECT_TRUE(wait_until([&] { return ended(guard); }));
    } else {
      // Stopped before or after it waits, it ends without the stop.
      (void)host->terminate_and_wait(60s);
      EXPECT_FALSE(fs::exists(ran));
    }
  }
}

}  // namespace
}  // namespace qm::platform
