#include "desktop-app/windows/single_copy.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop-app/daemon_link/daemon_link.h"
#include "platform/child_process.h"

namespace qm::desktop {
namespace {

using namespace std::chrono_literals;

// A process of another program, started with our environment.
Result<platform::Child> spawn_sleeper() {
  platform::SpawnOptions sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  return platform::Child::spawn(sleeper);
}

TEST(SingleCopy, TheGateDecidesByBuildThenByTheExecutable) {
  struct Case {
    OtherCopy other;
    GateDecision expected;
  };
  const Case cases[] = {
      // Same build, or a newer one: this copy defers.
      {{.build = "2026.11.21.1230"}, GateDecision::defer},
      {{.build = "2026.12.1"}, GateDecision::defer},
      {{.build = "2026.11.21.1229"}, GateDecision::take_over},
      // A build text that does not read is never older.
      {{.build = "nightly"}, GateDecision::defer},
      // The build is known: the executable's state does not matter.
      {{.build = "2026.11.21.1230", .exe_name = "fennick_windows.old-3", .exe_replaced = true}, GateDecision::defer},
      // Unknown build: an update's old name, or a replaced file, is old.
      {{.exe_name = "fennick_windows.old-1733"}, GateDecision::take_over},
      {{.exe_name = "fennick_windows", .exe_replaced = true}, GateDecision::take_over},
      // Started more than 60 s before our executable file was made.
      {{.exe_name = "fennick_windows", .started_at = 1000, .our_exe_born = 1061}, GateDecision::take_over},
      {{.exe_name = "fennick_windows", .started_at = 1000, .our_exe_born = 1060}, GateDecision::defer},
      {{.exe_name = "fennick_windows", .started_at = 1000, .our_exe_born = 900}, GateDecision::defer},
      {{.exe_name = "fennick_windows", .started_at = 1000}, GateDecision::defer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_gate(c.other), c.expected) << c.other.build.value_or("?") << " " << c.other.exe_name;
  }
  EXPECT_EQ(decision_name(GateDecision::carry_on), "CarryOn");
  EXPECT_EQ(decision_name(GateDecision::defer), "Defer");
  EXPECT_EQ(decision_name(GateDecision::take_over), "TakeOver");
}

TEST(SingleCopy, OldExecutableNames) {
  for (std::string_view name : {"tallyfern.exe.old-1733", "fennick_windows.OLD-2", "a.old-1.old-22"}) {
    EXPECT_TRUE(is_old_exe_name(name)) << name;
  }
  for (std::string_view name : {".old-12", "app.old-", "app.old-12a", "app", "app.old-1 "}) {
    EXPECT_FALSE(is_old_exe_name(name)) << name;
  }
  EXPECT_EQ(current_exe_name("fennick_windows.old-17"), "fennick_windows");
  EXPECT_EQ(current_exe_name("fennick_windows"), "fennick_windows");
}

TEST(SingleCopy, TheOtherCopyIsNeitherUsNorACopyStartedByACopy) {
  const std::vector<ProcessEntry> snapshot = {
      {"bash", 10, 1},
      {"fennick_windows", 20, 1},        // us
      {"fennick_windows", 21, 20},       // our vault window
      {"FENNICK_WINDOWS", 30, 1},        // the other copy
      {"fennick_windows", 31, 30},       // its vault window
      {"fennick_windows", 40, 1, true},  // a vault window on its own
  };
  EXPECT_EQ(find_other_copy(snapshot, "fennick_windows", 20), 30);
  // Alone, with only copies started by us.
  EXPECT_EQ(find_other_copy({{"fennick_windows", 20, 1}, {"fennick_windows", 21, 20}}, "fennick_windows", 20),
            std::nullopt);
  // A copy whose executable an update renamed still counts.
  EXPECT_EQ(find_other_copy({{"fennick_windows.old-5", 7, 1}, {"fennick_windows", 20, 1}}, "fennick_windows", 20), 7);
  // A copy serving the page or opened for a vault is never the primary one.
  EXPECT_EQ(find_other_copy({{"fennick_windows", 40, 1, true}, {"fennick_windows", 20, 1}}, "fennick_windows", 20),
            std::nullopt);
}

TEST(SingleCopy, RunningJsonNamesTheBuildOfItsOwnProcessOnly) {
  const auto path = running_json_path();
  ASSERT_TRUE(path.has_value());
  write_running_json();
  EXPECT_EQ(recorded_build_of(::getpid()), "2026.11.21.1230");
  EXPECT_EQ(recorded_build_of(::getpid() + 1), std::nullopt);
  for (std::string_view text :
       {R"({"pid":"1","build":"x"})", R"({"pid":1.5,"build":"x"})", "[1]", "not json", R"({"pid":1,"build":7})"}) {
    std::ofstream(*path) << text;
    EXPECT_EQ(recorded_build_of(1), std::nullopt) << text;
  }
  std::ofstream(*path) << R"({"pid":1,"build":"2026.1","extra":true})";
  EXPECT_EQ(recorded_build_of(1), "2026.1");
  std::filesystem::remove(*path);
}

TEST(SingleCopy, OnlyTheSameUserMayAsk) {
  EXPECT_TRUE(peer_may_ask(1000u, 1000u));
  EXPECT_FALSE(peer_may_ask(1001u, 1000u));
  EXPECT_FALSE(peer_may_ask(0u, 1000u));
  EXPECT_FALSE(peer_may_ask(std::nullopt, 1000u));
  // Tests keep their data in a private HOME: their copies answer on a name
  // of their own, never on the person's.
  EXPECT_TRUE(quit_request_name(1000).starts_with("Tallyfern-quit-on-request-1000-"));
}

TEST(SingleCopy, ARequestReachesTheListenerOnce) {
  const std::string name = "Tallyfern-test-" + std::to_string(::getpid()) + "-requests";
  std::mutex mutex;
  std::vector<std::string> heard;
  auto listener = RequestListener::start(name, [&](std::string word) {
    std::lock_guard lock(mutex);
    heard.push_back(std::move(word));
  });
  ASSERT_TRUE(listener.has_value()) << listener.error().display();
  // The name is held: a second listener cannot take it.
  EXPECT_FALSE(RequestListener::start(name, [](std::string) {}).has_value());
  EXPECT_TRUE(send_request(name, "hello").has_value());  // not a request word: dropped
  EXPECT_TRUE(send_request(name, "raise").has_value());
  EXPECT_TRUE(send_request(name, "quit").has_value());
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mutex);
      if (heard.size() >= 2) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"raise", "quit"}));
  }
  listener->reset();
  EXPECT_FALSE(send_request(name, "raise").has_value());
}

// A copy that ends between the listing of processes and the read of its
// environment must not count as a running copy to defer to.
TEST(SingleCopy, ACopyThatEndedSinceTheListingDoesNotCount) {
  // A running copy started with our environment keeps its data where we do.
  auto child = spawn_sleeper();
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(shares_our_data(child->pid()));
  child->kill_and_wait();
  EXPECT_FALSE(shares_our_data(child->pid()));

  const pid_t zombie = ::fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) ::_exit(0);
  // Ended but not yet reaped: its environment reads empty, and it is no copy.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(shares_our_data(zombie));
  ASSERT_EQ(::waitpid(zombie, nullptr, 0), zombie);
}

TEST(SingleCopy, WaitingForAProcessAndLeavingAStrangerAlone) {
  // The copy that takes over stops the older copy's daemons with the daemon
  // link's stop, which leaves a process of another program alone.
  auto child = spawn_sleeper();
  ASSERT_TRUE(child.has_value());
  EXPECT_FALSE(wait_for_process_exit(child->pid(), 200ms));
  // Not a daemon: left running.
  stop_adopted_daemon(static_cast<std::uint32_t>(child->pid()));
  EXPECT_TRUE(child->is_running());
  child->kill_and_wait();
  EXPECT_TRUE(wait_for_process_exit(child->pid(), 200ms));
}

}  // namespace
}  // namespace qm::desktop
