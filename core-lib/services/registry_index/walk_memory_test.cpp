// With the daemon's own allocator and its settings linked in: the memory
// of the index's walk of every note, at its peak and once it is over.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "core-lib/services/registry_index/incremental.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/idle_memory.h"
#include "platform/testing/resident_memory.h"

namespace qm::index {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// What a pass may leave behind once it is over.
constexpr std::size_t kLeftAtMost = 24 * kMiB;

using qm::testing::falls_to;
using qm::testing::peak_from_now;
using qm::testing::status_bytes;

TEST(IndexWalkMemory, AnUpdateOverManyNotesHoldsOneListOfThemAndHandsItBack) {
  // The start's walk of a vault the index knows: every note listed with
  // its path and compared with its row. Its peak is the listing's, not a
  // second copy of every path beside it (the rows' read whole, or the
  // listing's parts copied into one), and it is handed back once the update
  // is over, on the pool thread that ran it, which then waits.
  testing::TempIndex t;
  // Long folder names, as a vault's paths are long.
  const std::string folder_name(120, 'f');
  constexpr std::size_t kNotes = 100'000;
  std::size_t path_bytes = 0;
  for (std::size_t i = 0; i < kNotes; ++i) {
    const std::filesystem::path folder = t.registry / "alice" / "voice" / fmt::format("{}-{}", folder_name, i / 1000);
    if (i % 1000 == 0) std::filesystem::create_directories(folder);
    const std::filesystem::path note = folder / fmt::format("{:06}.md", i);
    std::FILE* f = std::fopen(note.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("---\nstatus: done\n---\n", f);
    std::fclose(f);
    path_bytes += note.native().size();
  }
  const auto quiet = [](std::uint32_t, std::string_view) {};
  auto built = rebuild_registry_index(*t.index, quiet);
  ASSERT_TRUE(built) << built.error().display();
  ASSERT_EQ(*built, kNotes);
  // Each path once, and a few words a note beside it (the walk's entry, the
  // note's place in the sorted list, the allocator's rounding). A second
  // copy of the paths shows in every update; what the allocator had not
  // yet handed back from the one before (the build's, the last update's)
  // raises some of them, so the least of the later ones is judged.
  const std::size_t bound = path_bytes + kNotes * 250;
  std::size_t least_peak = SIZE_MAX;
  for (int pass = 0; pass < 4; ++pass) {
    const std::size_t before = platform::private_resident_bytes();
    ASSERT_TRUE(peak_from_now()) << "the peak cannot be set back here";
    const std::size_t resident = status_bytes("VmRSS");
    std::promise<Result<std::uint64_t>> updated;
    std::promise<void> end;
    std::thread pool([&] {
      updated.set_value(update_registry_index(*t.index, quiet));
      end.get_future().wait();
    });
    Result<std::uint64_t> n = updated.get_future().get();
    const std::size_t peak = status_bytes("VmHWM") - resident;
    const std::size_t after = falls_to(before + kLeftAtMost);
    end.set_value();
    pool.join();
    ASSERT_TRUE(n) << n.error().display();
    EXPECT_EQ(*n, 0u);
    if (pass > 0) least_peak = std::min(least_peak, peak);
    EXPECT_LE(after, before + kLeftAtMost) << "pass " << pass << ": " << (after - before) / kMiB << " MB still held";
  }
  EXPECT_LT(least_peak, bound) << "the walk took " << least_peak / kMiB << " MB at its peak, " << least_peak / kNotes
                               << " bytes a note for paths of " << path_bytes / kNotes << " bytes";
}

TEST(IndexWalkMemory, WhatOtherThreadsFreeWhileALargeUpdateRunsIsHandedBack) {
  // A vault grown tenfold under the daemon: while the next update
  // re-indexes nine notes in ten, the daemon's other workers meet the same
  // burst (the watchers' events, a sweep reading the new notes), free what
  // they took for it and wait, some of their blocks kept. Once the update
  // is over the process holds about what it held before, though those
  // threads never call the allocator again.
  testing::TempIndex t;
  constexpr int kBefore = 2'000, kGrown = 20'000;
  const auto write_memos = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::filesystem::path folder = t.registry / "alice" / "voice" / fmt::format("{:03}", i / 1000);
      if (i % 1000 == 0 || i == from) std::filesystem::create_directories(folder);
      std::FILE* f = std::fopen((folder / fmt::format("{:06}.md", i)).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(fmt::format("---\nstatus: done\naudio_status: done\ncaptured_at: 2024-01-01T00:{:02}:00Z\n---\n\n"
                             "## Transcription\n\nthe kettle by the window {} sang all morning\n",
                             i % 60, i)
                     .c_str(),
                 f);
      std::fclose(f);
    }
  };
  write_memos(0, kBefore);
  const auto quiet = [](std::uint32_t, std::string_view) {};
  auto built = rebuild_registry_index(*t.index, quiet);
  ASSERT_TRUE(built) << built.error().display();
  write_memos(kBefore, kGrown);
  const std::size_t before = platform::private_resident_bytes();
  // Another worker's share of the burst, run while the update writes its
  // rows; the worker then waits without taking memory.
  constexpr std::size_t kBurstBytes = 100 * kMiB;
  std::deque<std::string> kept;
  std::promise<void> met, end;
  std::thread worker;
  bool started = false;
  const auto progress = [&](std::uint32_t, std::string_view message) {
    if (started || !message.starts_with("Re-indexing...")) return;
    started = true;
    worker = std::thread([&] {
      std::deque<std::string> events;
      for (std::size_t i = 0; i < kBurstBytes / 96; ++i) {
        events.emplace_back(80, static_cast<char>('a' + i % 26));
        if (i % (kMiB / 96) == 0) kept.emplace_back(2000, 'k');
      }
      events = {};
      met.set_value();
      end.get_future().wait();
    });
    met.get_future().wait();
  };
  std::promise<Result<std::uint64_t>> updated;
  std::promise<void> pool_end;
  std::thread pool([&] {
    updated.set_value(update_registry_index(*t.index, progress));
    pool_end.get_future().wait();
  });
  Result<std::uint64_t> n = updated.get_future().get();
  const std::size_t after = falls_to(before + kLeftAtMost);
  end.set_value();
  pool_end.set_value();
  pool.join();
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(started) << "the update wrote no rows";
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, static_cast<std::uint64_t>(kGrown - kBefore));
  EXPECT_LE(after, before + kLeftAtMost) << (after - before) / kMiB << " MB still held";
}

TEST(IndexWalkMemory, AFirstIndexHoldsLittleMoreThanItsLargestStage) {
  // A first index over notes with transcripts: each stage frees blocks the
  // next cannot reuse (rows parsed on other threads, each index's sort, the
  // full-text rows read and the table they make, grown by doubling). Kept
  // by the allocator for reuse, they stood beside one another and the peak
  // was nearly twice what the build held at any moment. Short transcripts
  // have their full-text table built beside the item indexes, long ones
  // have it refilled in place after them.
  struct Case {
    const char* name;
    int words;  // a transcript's
    std::size_t peak_below;
  };
  // Kept, the two peaked at 139 and 108 MB; handed back at once, at 71 and 59.
  for (const Case& c : {Case{"built beside", 40, 100 * kMiB}, Case{"refilled in place", 120, 84 * kMiB}}) {
    SCOPED_TRACE(c.name);
    testing::TempIndex t;
    constexpr int kNotes = 30'000;
    std::mt19937 rng(11);
    const char* const words[] = {"river",  "kettle", "morning", "garden", "ticket",  "window",  "letter", "harbour",
                                 "pencil", "market", "violin",  "meadow", "lantern", "orchard", "basket", "compass"};
    for (int i = 0; i < kNotes; ++i) {
      const std::filesystem::path folder = t.registry / "alice" / "voice" / fmt::format("{:03}", i / 1000);
      if (i % 1000 == 0) std::filesystem::create_directories(folder);
      std::string text =
          fmt::format("---\nstatus: done\ncaptured_at: 2024-01-01T00:{:02}:00Z\n---\n\n## Transcription\n\n", i % 60);
      for (int w = 0; w < c.words; ++w) text += fmt::format("{}{} ", words[rng() % 16], rng() % 1000);
      std::FILE* f = std::fopen((folder / fmt::format("{:06}.md", i)).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    const std::size_t before = platform::private_resident_bytes();
    ASSERT_TRUE(peak_from_now()) << "the peak cannot be set back here";
    const std::size_t resident = status_bytes("VmRSS");
    auto built = rebuild_registry_index(*t.index, [](std::uint32_t, std::string_view) {});
    const std::size_t peak = status_bytes("VmHWM") - resident;
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_EQ(*built, static_cast<std::uint64_t>(kNotes));
    EXPECT_GT(t.query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'transcription:river*'"), 0);
    EXPECT_LT(peak, c.peak_below) << "the first index took " << peak / kMiB << " MB at its peak";
    // And it is handed back once the build is over.
    const std::size_t after = falls_to(before + kLeftAtMost);
    EXPECT_LE(after, before + kLeftAtMost) << (after - before) / kMiB << " MB still held";
  }
}

}  // namespace
}  // namespace qm::index
