// How long a repository a round plants stands in the vault: 1,000 times a
// fully formed .git is renamed into a note folder, as a round racing the
// person's `git status` would, and the plants watch moves it out. The round's
// ending is switched off, so that one round can plant again and again.
//
// Prints the median and 99th percentile of two times: from the plant's
// rename (as it returns to the planter) to the watch's rename out, and from
// the watch's read of the kernel's event to its rename out (aim under 1 ms
// and 5 ms). Runs in a temporary home, configuration and vault, as the
// agents' tests do. `plant_watch_bench [plants]`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core-lib/integrations/agents/round_plants.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "base/log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qm;

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Rig : public agents::testing::TmuxTest {
 public:
  void TestBody() override {}
  void up() { SetUp(); }
  void down() { TearDown(); }
  const fs::path& vault() const { return vault_; }
  fs::path staging() const { return tmp_.path() / "staging"; }
};

struct Moves {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t count = 0;
  Clock::time_point moved_at, seen_at;
};

}  // namespace

int main(int argc, char** argv) {
  const int plants = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  log::set_max_level(log::Level::error);
  Rig rig;
  rig.up();
  const fs::path notes = rig.vault() / "Notes" / "race";
  // A folder of its own for each plant, made before the watch: each moved
  // entry keeps its own place in the quarantine.
  for (int i = 0; i <= plants; ++i) fs::create_directories(notes / std::to_string(i));
  Moves moves;
  agents::set_plant_round_ender([](const std::string&, const std::string&) {});
  agents::set_plant_moved_listener([&](const agents::QuarantinedEntry&, Clock::time_point seen) {
    const auto now = Clock::now();
    std::lock_guard hold(moves.lock);
    ++moves.count;
    moves.moved_at = now;
    moves.seen_at = seen;
    moves.changed.notify_all();
  });
  if (auto recorded = agents::record_round_start("tf-bench-plants", rig.vault()); !recorded) {
    std::printf("the round's start could not be recorded: %s\n", recorded.error().display().c_str());
    return 1;
  }
  const auto wait_for = [&](std::size_t count) {
    std::unique_lock hold(moves.lock);
    return moves.changed.wait_for(hold, std::chrono::seconds(30), [&] { return moves.count >= count; });
  };
  // The watch is set on a thread of its own: a first plant tells when.
  std::ofstream(notes / "0" / ".envrc") << "x\n";
  if (!wait_for(1)) {
    std::printf("the watch never moved the first plant\n");
    return 1;
  }
  std::vector<double> standing, reacting;
  for (int i = 1; i <= plants; ++i) {
    const fs::path made = rig.staging() / std::to_string(i) / ".git";
    fs::create_directories(made / "objects");
    fs::create_directories(made / "refs");
    std::ofstream(made / "HEAD") << "ref: refs/heads/main\n";
    std::ofstream(made / "config") << "[core]\n\tfsmonitor = /bin/false\n";
    fs::rename(made, notes / std::to_string(i) / ".git");
    const auto planted = Clock::now();
    if (!wait_for(static_cast<std::size_t>(i) + 1)) {
      std::printf("plant %d was never moved\n", i);
      return 1;
    }
    std::lock_guard hold(moves.lock);
    standing.push_back(ms(moves.moved_at - planted));
    reacting.push_back(ms(moves.moved_at - moves.seen_at));
  }
  agents::set_plant_moved_listener(nullptr);
  agents::settle_round_plants({});
  agents::set_plant_round_ender(nullptr);
  rig.down();
  std::printf("a planted .git stands in the vault: %.3f ms median, %.3f ms p99 (%d plants; aim 1 ms and 5 ms)\n",
              quantile(standing, 0.5), quantile(standing, 0.99), plants);
  std::printf("from the watch's read of the event to its rename: %.3f ms median, %.3f ms p99\n",
              quantile(reacting, 0.5), quantile(reacting, 0.99));
  return 0;
}
