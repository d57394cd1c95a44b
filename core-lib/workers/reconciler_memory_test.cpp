// With the daemon's own allocator and its settings linked in: the memory of
// a reconciler sweep that read the notes of a grown vault, once it is over.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "core-lib/services/testing/identity_vault.h"
#include "core-lib/workers/reconciler.h"
#include "platform/idle_memory.h"
#include "platform/testing/resident_memory.h"

namespace qm::workers::reconciler {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

class ReconcilerMemory : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
};

TEST_F(ReconcilerMemory, TheFirstSweepAfterTheVaultGrewHandsBackWhatItTook) {
  // The first quick sweep after a vault grew twentyfold reads every new
  // note on a pool thread, its table of times outgrown again and again,
  // then waits five minutes for the next. Once it is over the process
  // holds what it held before and the times it now keeps.
  constexpr int kBefore = 3'000, kNotes = 63'000;
  const std::string transcript(600, 't');
  const auto write_memos = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::filesystem::path folder = registry() / "alice" / "voice" / fmt::format("{:03}", i / 1000);
      if (i % 1000 == 0 || i == from) std::filesystem::create_directories(folder);
      std::FILE* f = std::fopen((folder / fmt::format("{:06}.md", i)).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(fmt::format("---\nstatus: done\naudio_status: done\ncaptured_at: 2024-01-01T00:{:02}:00Z\n"
                             "transcription: {} {}\n---\n\n# Voice memo {:06}\n",
                             i % 60, transcript, i, i)
                     .c_str(),
                 f);
      std::fclose(f);
    }
  };
  write_memos(0, kBefore);
  KeptSweeps kept;
  const SweepInputs inputs{.registry_dir = registry(), .recordings_dir = dir_ / "rec", .notes_dir = notes()};
  ASSERT_TRUE(sweep_and_keep(inputs, true, 0, kept, {}, nullptr));
  write_memos(kBefore, kNotes);
  const std::size_t before = platform::private_resident_bytes();
  std::promise<Result<ReconcileCounts>> swept;
  std::promise<void> end;
  std::thread pool([&] {
    swept.set_value(sweep_and_keep(inputs, false, 1, kept, {}, nullptr));
    end.get_future().wait();
  });
  Result<ReconcileCounts> counts = swept.get_future().get();
  // The times kept take at most 32 bytes a note.
  const std::size_t bound = before + 32 * static_cast<std::size_t>(kNotes) + kMiB;
  const std::size_t after = qm::testing::falls_to(bound);
  end.set_value();
  pool.join();
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->checked - counts->skipped_unchanged, static_cast<std::uint64_t>(kNotes - kBefore));
  EXPECT_LE(after, bound) << (after - before) / 1024 << " KB held beyond what was held before";
}

}  // namespace
}  // namespace qm::workers::reconciler
