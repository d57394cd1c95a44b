// With the daemon's own allocator and its settings linked in: the memory a
// large pass frees comes back to the system once the thread that ran it goes
// quiet, on each kind of thread such passes run on.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include <time.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core-lib/runtime/async.h"
#include "platform/folder_watcher.h"
#include "platform/idle_memory.h"
#include "platform/testing/resident_memory.h"
#include "platform/testing/temp_dir.h"

namespace qm::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// What a pass takes up: a listing of many notes, in blocks of the size of
// their paths, and what it may leave behind once it is over.
constexpr std::size_t kPassBytes = 100 * kMiB;
constexpr std::size_t kLeftAtMost = 24 * kMiB;

// Many small blocks, every one written, as a listing of notes holds them
// (a deque: no one block of the list is as large as the allocator hands out
// segments of their own for).
std::deque<std::string> listing(std::size_t bytes) {
  std::deque<std::string> paths;
  for (std::size_t i = 0; i < bytes / 96; ++i) paths.emplace_back(80, static_cast<char>('a' + i % 26));
  return paths;
}

using qm::testing::falls_to;

// A worker with a loop of its own (vault sync's): runs `pass`, owes a
// release for it and settles it at its quiet moment, says so through
// `settled`, then waits for `ended` without taking memory, as the worker does.
std::thread settling_worker(std::function<void()> pass, std::promise<void>& settled, std::shared_future<void> ended) {
  return std::thread([pass = std::move(pass), &settled, ended = std::move(ended)] {
    platform::OwedMemoryRelease release;
    pass();
    release.owe();
    release.settle(true);
    settled.set_value();
    ended.wait();
  });
}

// Each test runs its pass twice: the first sets the level the allocator is
// judged against, so that the second is judged as a pass in a daemon that
// has been running for a while.
class MemoryReturn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(platform::private_resident_bytes(), 0u) << "the process's memory cannot be read here";
  }
};

TEST_F(MemoryReturn, APassOnTheBlockingPoolIsHandedBackWhenThePoolGoesQuiet) {
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    std::promise<std::size_t> peak;
    detail::post_blocking([&peak] {
      std::deque<std::string> paths = listing(kPassBytes);
      const std::size_t held = platform::private_resident_bytes();
      paths = {};
      peak.set_value(held);
    });
    const std::size_t held = peak.get_future().get();
    ASSERT_GT(held, before + kPassBytes / 2) << "the pass took up less than it should have";
    const std::size_t after = falls_to(before + kLeftAtMost);
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (held - before) / kMiB << " MB taken, "
                                           << (after - before) / kMiB << " MB still held";
  }
}

TEST_F(MemoryReturn, ABurstAFolderWatcherSawIsHandedBackOnceTheTreeIsQuiet) {
  // A tree that grows by many files at once (a vault grown under the
  // daemon): the watcher's thread lists their events, hands them over and
  // then waits in poll while nothing changes.
  testing::TempDir dir;
  // Long paths, as a vault's are: some 1 KB of the watcher's memory a file.
  const std::string name(200, 'n');
  std::atomic<std::size_t> handed{0}, held_at_batch{0};
  // A debounce time longer than the burst takes: its events in one batch.
  auto watcher = platform::FolderWatcher::start(dir.path(), 2s, [&](std::vector<platform::FolderEvent> batch) {
    held_at_batch = std::max(held_at_batch.load(), platform::private_resident_bytes());
    handed += batch.size();
  });
  ASSERT_TRUE(watcher) << watcher.error().display();
  const std::size_t before = platform::private_resident_bytes();
  constexpr std::size_t kFiles = 50'000;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::filesystem::path folder = dir / fmt::format("{}-{}", name, i / 1000);
    if (i % 1000 == 0) std::filesystem::create_directories(folder);
    std::FILE* f = std::fopen((folder / fmt::format("{}-{}.md", name, i)).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  for (const auto give_up = Clock::now() + 90s; handed.load() < kFiles && Clock::now() < give_up;)
    std::this_thread::sleep_for(10ms);
  ASSERT_GE(handed.load(), kFiles) << "the watcher saw fewer files than were made";
  const std::size_t peak = held_at_batch.load();
  ASSERT_GT(peak, before + kLeftAtMost + 16 * kMiB) << "the burst took up less than it should have";
  const std::size_t after = falls_to(before + kLeftAtMost);
  EXPECT_LE(after, before + kLeftAtMost) << (peak - before) / kMiB << " MB taken, " << (after - before) / kMiB
                                         << " MB still held";
}

TEST_F(MemoryReturn, BlocksListedOnAThreadThatEndedAndFreedOnThePoolAreHandedBack) {
  // The catch-up pass lists the notes on a thread of its own, which ends,
  // and frees the listing on the pool thread that compared it.
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    auto paths = std::make_shared<std::deque<std::string>>();
    std::thread([paths] { *paths = listing(kPassBytes); }).join();
    std::promise<void> freed;
    detail::post_blocking([paths, &freed] {
      *paths = {};
      freed.set_value();
    });
    freed.get_future().wait();
    const std::size_t after = falls_to(before + kLeftAtMost);
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (after - before) / kMiB << " MB still held";
  }
}

TEST_F(MemoryReturn, APassOnAThreadThatEndsIsHandedBackAsItEnds) {
  // The builders of a large index update: each parses its share of the
  // notes on a thread of its own, leaves a few blocks that outlive it among
  // the pages it freed, and ends, with no release of its own. Its heap is
  // left for another thread to take up, which may never come.
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    std::deque<std::string> kept;
    std::size_t held = 0;
    std::thread([&] {
      std::deque<std::string> paths;
      for (std::size_t i = 0; i < kPassBytes / 96; ++i) {
        paths.emplace_back(80, static_cast<char>('a' + i % 26));
        // A block of another size every megabyte: on pages of their own,
        // all through the pass's.
        if (i % (kMiB / 96) == 0) kept.emplace_back(2000, 'k');
      }
      held = platform::private_resident_bytes();
    }).join();
    ASSERT_GT(held, before + kPassBytes / 2) << "the pass took up less than it should have";
    const std::size_t after = falls_to(before + kLeftAtMost);
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (held - before) / kMiB << " MB taken, "
                                           << (after - before) / kMiB << " MB still held";
  }
}

TEST_F(MemoryReturn, AWorkerThreadThatSettlesItsDebtHandsBackItsPass) {
  // A worker with a loop of its own (vault sync's) owes a release after a
  // pass and settles it at its quiet moment, then waits.
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    std::promise<void> settled, end;
    std::thread worker = settling_worker([] { listing(kPassBytes); }, settled, end.get_future().share());
    settled.get_future().wait();
    const std::size_t after = falls_to(before + kLeftAtMost);
    end.set_value();
    worker.join();
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (after - before) / kMiB << " MB still held";
  }
}

TEST_F(MemoryReturn, AWorkersPassesCloseTogetherAreHandedBackOnceTheyStop) {
  // Vault sync's walks at its start come back to back: the second takes
  // back what the first's release handed back, so its own release is put
  // off as a polled screen's would be. Once the walks stop it is made.
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    std::promise<void> settled, end;
    std::shared_future<void> ended = end.get_future().share();
    bool put_off_made = false;
    std::thread worker([&settled, ended, &put_off_made] {
      platform::OwedMemoryRelease release;
      for (int walk = 0; walk < 2; ++walk) {
        listing(kPassBytes);
        release.owe();
        release.settle(true);
      }
      // A quiet tick long after the last walk (the clock moved on, not waited for).
      put_off_made = release.settle_put_off(Clock::now() + 31s);
      settled.set_value();
      ended.wait();
    });
    settled.get_future().wait();
    const std::size_t after = falls_to(before + kLeftAtMost);
    end.set_value();
    worker.join();
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (after - before) / kMiB
                                           << " MB still held; the put-off release made: " << put_off_made;
  }
}

TEST_F(MemoryReturn, APassKeptThenFreedByAThreadThatOwesNothingComesBackAtAQuietStep) {
  // A worker's pass keeps its listing past the worker's release (the level
  // then taken with the listing in use); another thread, which took up
  // nothing for it and owes no release, frees it later. Both then wait.
  // The waiting main thread's step hands it back once the process is quiet.
  platform::QuietProcessRelease quiet;
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    auto paths = std::make_shared<std::deque<std::string>>();
    std::promise<void> released, freed, end;
    std::shared_future<void> ended = end.get_future().share();
    std::thread worker = settling_worker([paths] { *paths = listing(kPassBytes); }, released, ended);
    released.get_future().wait();
    std::thread freer([&freed, paths, ended] {
      *paths = {};
      freed.set_value();
      ended.wait();
    });
    freed.get_future().wait();
    const std::size_t after = falls_to(before + kLeftAtMost, [&quiet] { quiet.step(); });
    end.set_value();
    worker.join();
    freer.join();
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (after - before) / kMiB << " MB still held";
  }
}

TEST_F(MemoryReturn, APassJudgedAgainstALevelTakenWhileItRanIsHandedBackAfterAQuietStep) {
  // Two pool threads owe a release; the first makes its own while the other
  // still owes. A worker's pass then runs, owing nothing yet, and the other
  // pool thread's debt ends in the middle of it: what is held then, the
  // pass's listing in use, would become the level. The worker's own release
  // after its pass, judged against that level, would be found not worth it
  // and its listing would stay on its heap while it waits. A quiet step of
  // the waiting main thread between the first release and the pass keeps
  // the level at what the quiet process held.
  platform::QuietProcessRelease quiet;
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    std::promise<void> both_owe, first_released, listed, other_forgave, worker_settled, end;
    std::shared_future<void> ended = end.get_future().share();
    std::shared_future<void> first_done = first_released.get_future().share();
    std::thread other([&both_owe, first_done, &listed, &other_forgave, ended] {
      platform::OwedMemoryRelease release;
      release.owe();
      both_owe.set_value();
      first_done.wait();
      listed.get_future().wait();
      release.forgive();
      other_forgave.set_value();
      ended.wait();
    });
    std::thread first([&both_owe, &first_released, ended] {
      platform::OwedMemoryRelease release;
      both_owe.get_future().wait();
      release.owe();
      listing(kPassBytes);
      release.settle(true);
      first_released.set_value();
      ended.wait();
    });
    first_done.wait();
    ASSERT_LE(falls_to(before + kLeftAtMost), before + kLeftAtMost) << "pass " << pass << ": the first release";
    // Two steps: the first only takes the process's CPU time to judge by.
    quiet.step();
    std::this_thread::sleep_for(200ms);
    quiet.step();
    std::thread worker = settling_worker(
        [&listed, &other_forgave] {
          std::deque<std::string> paths = listing(kPassBytes);
          listed.set_value();
          other_forgave.get_future().wait();
        },
        worker_settled, ended);
    worker_settled.get_future().wait();
    const std::size_t after = falls_to(before + kLeftAtMost);
    end.set_value();
    for (std::thread* t : {&other, &first, &worker}) t->join();
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (after - before) / kMiB << " MB still held";
  }
}

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_F(MemoryReturn, AProcessPolledWhileItHoldsALargePageMakesNoReleaseAfterItsFirst) {
  // The level is taken with little in use: a worker's pass, handed back.
  const std::size_t before = platform::private_resident_bytes();
  std::thread([] {
    platform::OwedMemoryRelease release;
    listing(kPassBytes);
    release.owe();
    release.settle(true);
  }).join();
  ASSERT_LE(falls_to(before + kLeftAtMost), before + kLeftAtMost) << "the first pass was not handed back";
  // A large page, built at once by two pool threads and kept in use (a
  // screen of many cards): both owe a release, and each makes its own.
  const std::uint64_t first = platform::memory_releases_made();
  const auto built_at = Clock::now();
  auto page = std::make_shared<std::deque<std::string>[]>(2);
  std::latch both(2);
  std::promise<void> built[2];
  for (int half = 0; half < 2; ++half) {
    detail::post_blocking([page, half, &both, &built] {
      both.arrive_and_wait();
      page[half] = listing(kPassBytes / 2);
      built[half].set_value();
    });
  }
  for (auto& b : built) b.get_future().wait();
  const auto give_up = Clock::now() + 60s;
  while (platform::memory_releases_made() < first + 2 && Clock::now() < give_up) std::this_thread::sleep_for(20ms);
  ASSERT_GE(platform::memory_releases_made(), first + 2) << "the page's builders made no release";
  // The page polled every second and a half on the same threads, as a
  // screen asks for its state: small polls, and polls that take up a few
  // megabytes and drop them (after a release, in new pages, so owing one).
  // With the page in use there is nothing to hand back: no release comes.
  const std::uint64_t after_first = platform::memory_releases_made();
  const double cpu = process_cpu_seconds();
  for (int poll = 0; poll < 6; ++poll) {
    std::this_thread::sleep_for(1500ms);
    std::promise<void> polled;
    detail::post_blocking([page, &polled, bytes = poll % 2 == 0 ? std::size_t{4096} : 8 * kMiB] {
      listing(bytes);
      polled.set_value();
    });
    polled.get_future().wait();
  }
  std::this_thread::sleep_for(1500ms);
  const double spent = process_cpu_seconds() - cpu;
  const std::uint64_t made = platform::memory_releases_made() - after_first;
  page.reset();
  // A debt's last release comes once its thread has been quiet for half a
  // minute; a run slowed that far says nothing.
  if (Clock::now() - built_at > 25s) GTEST_SKIP() << "the machine is too slow for the polls to end within 25 s";
  std::printf("a %zu MB page polled: %.3f s of CPU in 10.5 s, %llu releases after the first\n", kPassBytes / kMiB,
              spent, static_cast<unsigned long long>(made));
  EXPECT_EQ(made, 0u) << "releases made while the page was polled";
  // The page let go and the polls over, it is handed back once the pool has
  // been quiet for half a minute.
  EXPECT_LE(falls_to(before + kLeftAtMost), before + kLeftAtMost) << "the page let go";
}

}  // namespace
}  // namespace qm::runtime
