// How long a repository a round plants stands in the vault: 1,000 times a
// fully formed .git is renamed into a note folder, as a round racing the
// person's `git status` would, and the plants watch moves it out. The round's
// ending is switched off, so that one round can plant again and again.
//
// Prints the median and 99th percentile of two times: from the plant's
// rename (as it returns to the planter) to the watch's rename out, and from
// the watch's read of the kernel's event to its rename out (aim under 1 ms
// and 5 ms). Then a .git of 100,000 files is renamed in whole, a number of
// times, and one holding a sparse 2 GB file once: as root the daemon's
// private folder (the person's settings) lies on a file system of its own
// (a tmpfs mounted for the run), so the move must be a rename into the
// quarantine on the vault's own file system; it prints the median time the
// big .git stands and what the sparse one took of the settings' file
// system. Runs in a temporary home, configuration and vault, as the agents'
// tests do. `plant_watch_bench [plants]`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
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

std::string fmt_hex(int n) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", n);
  return text;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Rig : public agents::testing::TmuxTest {
 public:
  void TestBody() override {}
  void up() { SetUp(); }
  void down() { TearDown(); }
  const fs::path& vault() const { return vault_; }
  const fs::path& home() const { return home_; }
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
  // The person's settings (the private folder) on a file system of their
  // own, where this process may mount one.
  const fs::path settings = rig.home() / ".config";
  fs::create_directories(settings);
  const bool apart = ::mount("tmpfs", settings.c_str(), "tmpfs", 0, "size=256m,mode=0700") == 0;
  if (!apart) std::printf("the settings stay on the vault's file system (no tmpfs could be mounted)\n");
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
  // A vault of 100,000 notes in 1,000 folders: the round's start sets the
  // watch over all of them before it returns, and a plant made at once
  // after it (the agent's first act) is seen.
  for (int d = 0; d < 1000; ++d) {
    const fs::path folder = rig.vault() / "Notes" / "many" / std::to_string(d);
    fs::create_directories(folder);
    for (int f = 0; f < 100; ++f) std::ofstream(folder / (std::to_string(f) + ".md")) << "x\n";
  }
  // The start's walk for what is the person's (the sandbox's plan makes
  // it), then the record and the watch.
  const auto walk_began = Clock::now();
  std::vector<agents::PlantedEntry> there =
      agents::planted_entries(fs::weakly_canonical(rig.vault()), agents::agents_fence_host());
  const double walk_ms = ms(Clock::now() - walk_began);
  const auto start_began = Clock::now();
  if (auto recorded =
          agents::record_round_start("tf-bench-plants", rig.vault(), agents::agents_fence_host(), std::move(there));
      !recorded) {
    std::printf("the round's start could not be recorded: %s\n", recorded.error().display().c_str());
    return 1;
  }
  const double start_ms = ms(Clock::now() - start_began);
  const auto wait_for = [&](std::size_t count) {
    std::unique_lock hold(moves.lock);
    return moves.changed.wait_for(hold, std::chrono::seconds(30), [&] { return moves.count >= count; });
  };
  {
    const fs::path made = rig.staging() / "first" / ".git";
    fs::create_directories(made / "refs");
    std::ofstream(made / "HEAD") << "ref: refs/heads/main\n";
    fs::rename(made, notes / "0" / ".git");
  }
  const auto first_planted = Clock::now();
  if (!wait_for(1)) {
    std::printf("the watch never moved the first plant\n");
    return 1;
  }
  const double first_ms = [&] {
    std::lock_guard hold(moves.lock);
    return ms(moves.moved_at - first_planted);
  }();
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
  // A .git of 100,000 files, renamed in whole, and back out of the
  // quarantine for the next time.
  const fs::path big = rig.staging() / "big" / ".git";
  for (int d = 0; d < 256; ++d) {
    const fs::path folder = big / "objects" / fmt_hex(d);
    fs::create_directories(folder);
    for (int f = 0; f < 391; ++f) std::ofstream(folder / std::to_string(f)) << "x";
  }
  fs::create_directories(big / "refs");
  std::ofstream(big / "HEAD") << "ref: refs/heads/main\n";
  std::ofstream(big / "config") << "[core]\n\tfsmonitor = /bin/false\n";
  fs::create_directories(notes / "big");
  std::vector<double> big_standing;
  std::string moved_to;
  agents::set_plant_moved_listener([&](const agents::QuarantinedEntry& e, Clock::time_point seen) {
    const auto now = Clock::now();
    std::lock_guard hold(moves.lock);
    ++moves.count;
    moves.moved_at = now;
    moves.seen_at = seen;
    moved_to = e.moved_to;
    moves.changed.notify_all();
  });
  for (int i = 0; i < 11; ++i) {
    const std::size_t before = [&] {
      std::lock_guard hold(moves.lock);
      return moves.count;
    }();
    fs::rename(big, notes / "big" / ".git");
    const auto planted = Clock::now();
    if (!wait_for(before + 1)) {
      std::printf("the big .git was never moved\n");
      return 1;
    }
    std::lock_guard hold(moves.lock);
    big_standing.push_back(ms(moves.moved_at - planted));
    std::error_code back;
    fs::rename(moved_to, big, back);  // a closed quarantine stops all but root
    if (back) break;
  }
  // A .git holding a sparse 2 GB file takes nothing of the settings' room.
  struct statvfs room_before {};
  ::statvfs(settings.c_str(), &room_before);
  const fs::path sparse = rig.staging() / "sparse" / ".git";
  fs::create_directories(sparse);
  {
    const int fd = ::open((sparse / "pack").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, 2LL * 1024 * 1024 * 1024) != 0) std::printf("no sparse file could be made\n");
    if (fd >= 0) ::close(fd);
  }
  fs::create_directories(notes / "sparse");
  const std::size_t before_sparse = [&] {
    std::lock_guard hold(moves.lock);
    return moves.count;
  }();
  fs::rename(sparse, notes / "sparse" / ".git");
  const bool sparse_moved = wait_for(before_sparse + 1);
  struct statvfs room_after {};
  ::statvfs(settings.c_str(), &room_after);
  const double taken_mb = (static_cast<double>(room_before.f_bfree) - static_cast<double>(room_after.f_bfree)) *
                          static_cast<double>(room_after.f_frsize) / (1024.0 * 1024.0);
  agents::set_plant_moved_listener(nullptr);
  agents::settle_round_plants({}, agents::agents_fence_host());
  agents::set_plant_round_ender(nullptr);
  if (apart) ::umount2(settings.c_str(), MNT_DETACH);
  rig.down();
  std::printf(
      "a round's start on a vault of 100,000 notes: its walk %.1f ms, then the watch set before the agent "
      "runs %.1f ms; a .git its first act renames in stands %.3f ms\n",
      walk_ms, start_ms, first_ms);
  std::printf("a planted .git stands in the vault: %.3f ms median, %.3f ms p99 (%d plants; aim 1 ms and 5 ms)\n",
              quantile(standing, 0.5), quantile(standing, 0.99), plants);
  std::printf("from the watch's read of the event to its rename: %.3f ms median, %.3f ms p99\n",
              quantile(reacting, 0.5), quantile(reacting, 0.99));
  std::printf(
      "a 100,000-file .git renamed in whole stands: %.3f ms median, %.3f ms at most (11 times; settings %s; "
      "aim under 1 ms)\n",
      quantile(big_standing, 0.5), quantile(big_standing, 1.0),
      apart ? "on a file system of their own" : "on the vault's file system");
  std::printf("a .git holding a sparse 2 GB file: %s, %.1f MB of the settings' file system taken\n",
              sparse_moved ? "moved out" : "NOT moved", taken_mb);
  return 0;
}
