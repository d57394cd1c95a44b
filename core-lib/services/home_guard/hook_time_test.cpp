// The hook's time grows with its input no faster than the input: a hostile
// command cannot stall the agent's every tool call. Timed in the CPU time of
// the thread (waiting for a core on a busy machine does not count), as the
// best of a few runs.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/home_guard/hook.h"
#include "core-lib/services/home_guard/testing_home.h"

namespace qm::services::home_guard {
namespace {

std::string bash_call(const std::string& command, const std::string& cwd) {
  json::Value input = json::Value::object();
  input["tool_name"] = "Bash";
  input["tool_input"]["command"] = command;
  input["cwd"] = cwd;
  return json::to_text(input);
}

std::string repeated(std::string_view piece, size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

// AddressSanitizer makes every read and write several times slower: the
// bounds of a second are read in that build's own time.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kBuildSlowness = 10.0;
#else
constexpr double kBuildSlowness = 1.0;
#endif

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds(const std::string& input, const std::string& project) {
  const double start = thread_cpu_seconds();
  (void)never_read_hook(input, project);
  return thread_cpu_seconds() - start;
}

// The best of seven runs of each input, in seconds, the runs of the two
// taken in turn so both meet the same load of a busy machine.
std::pair<double, double> best_times(const std::string& a, const std::string& b, const std::string& project) {
  (void)seconds(a, project);  // warm the caches first
  (void)seconds(b, project);
  double best_a = 1e9, best_b = 1e9;
  for (int i = 0; i < 7; ++i) {
    best_a = std::min(best_a, seconds(a, project));
    best_b = std::min(best_b, seconds(b, project));
  }
  return {best_a, best_b};
}

TEST(HomeGuardHookTime, DoublingTheCommandAtMostAboutDoublesTheTime) {
  testing::FakeHome home;
  // Shapes that walk every part of the reading: folder changes that pile
  // up, substitutions, quotes and escapes, braces, globs, here-strings,
  // wrappers and searches.
  const std::string_view shapes[] = {
      "cd a\n",      "ls a/b c ",      "echo $(ls x ",  "'a' \"b\" $'\\x41' ", "echo {a,b}{c,d} ",
      "cat ./*/x? ", "bash <<< 'ls' ", "nice env A=1 ", "grep -r x . ",        "cd ../a; ls\n",
      "a=$((1+2)) ", "`ls` ",          "~+/x ~u/y ",    "f() { ls; }; ",       "cat <<E\nx\nE\n",
  };
  for (std::string_view shape : shapes) {
    const std::string half_input = bash_call(repeated(shape, kLongestHookText / 2), home.v());
    const std::string full_input = bash_call(repeated(shape, kLongestHookText), home.v());
    // Two milliseconds of slack for the clock's grain on tiny times; a shape
    // over the bound is timed once more, so that one burst of a busy machine
    // (caches shared with other work) is not read as the hook's own time.
    const auto within = [](std::pair<double, double> t) { return t.second <= 2.5 * t.first + 0.002; };
    auto times = best_times(half_input, full_input, home.v());
    if (!within(times)) times = best_times(half_input, full_input, home.v());
    EXPECT_TRUE(within(times)) << "'" << shape << "': " << times.first << " s, then " << times.second << " s";
  }
}

TEST(HomeGuardHookTime, ACommandOverTheBoundIsRefusedAtOnce) {
  testing::FakeHome home;
  const std::string refused = deny_reply(kTooLongReason);
  EXPECT_NE(never_read_hook(bash_call(repeated("ls a ", kLongestHookText), home.v()), home.v()), refused);
  EXPECT_EQ(never_read_hook(bash_call(repeated("ls a ", kLongestHookText + 1), home.v()), home.v()), refused);
  const std::string huge = bash_call(repeated("cd a\n$(ls ", 10 * 1024 * 1024), home.v());
  const double start = thread_cpu_seconds();
  EXPECT_EQ(never_read_hook(huge, home.v()), refused);
  EXPECT_LT(thread_cpu_seconds() - start, 1.0 * kBuildSlowness);
}

// A variable put in over and over grows the words read past the bound:
// refused unread, quickly, rather than walked.
TEST(HomeGuardHookTime, AVariablePutInOverAndOverIsRefusedQuickly) {
  testing::FakeHome home;
  std::string command = "x=" + repeated("a/", 4000) + "; cat";
  for (int i = 0; command.size() < kLongestHookText - 16; ++i) command += " $x/" + std::to_string(i);
  const double start = thread_cpu_seconds();
  EXPECT_EQ(never_read_hook(bash_call(command, home.v()), home.v()), deny_reply(kUnreadableReason));
  EXPECT_LT(thread_cpu_seconds() - start, 1.0 * kBuildSlowness);
}

}  // namespace
}  // namespace qm::services::home_guard
