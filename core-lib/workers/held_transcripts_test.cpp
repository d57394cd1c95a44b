#include "core-lib/workers/held_transcripts.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;

HeldTranscript outcome(const fs::path& note, std::string transcript) {
  HeldTranscript held;
  held.note = note;
  held.frontmatter.status = models::AssetStatus::processing;
  held.frontmatter.audio_status = models::AudioStatus::done;
  held.frontmatter.source_file = "memo.m4a";
  held.transcript = std::move(transcript);
  held.answered = true;
  return held;
}

// What one run held, a later run (a new store on the same folder) still
// finds and offers; letting go of it removes the file.
TEST(HeldTranscripts, OutliveTheProcessInTheCacheFolder) {
  qm::testing::TempDir dir;
  const fs::path cache = dir / "cache";
  const fs::path note = dir / "vault" / "voice" / "memo.md";
  HeldTranscripts first(cache);
  first.hold(outcome(note, "words that must not be lost"));
  ASSERT_TRUE(fs::exists(HeldTranscripts::file_for(cache, note)));
  EXPECT_EQ(fs::status(HeldTranscripts::file_for(cache, note)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  HeldTranscripts second(cache);
  EXPECT_EQ(second.notes(), std::vector<fs::path>{note});
  auto found = second.find(note);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->transcript, "words that must not be lost");
  EXPECT_EQ(found->frontmatter, outcome(note, "").frontmatter);
  EXPECT_TRUE(found->answered);
  EXPECT_FALSE(second.find(dir / "other.md"));

  EXPECT_TRUE(second.release(note));
  EXPECT_FALSE(fs::exists(HeldTranscripts::file_for(cache, note)));
  EXPECT_TRUE(second.notes().empty());
  EXPECT_FALSE(second.release(note));
}

// With no room for the cache file either, the transcript stays in memory;
// a damaged cache file is passed over.
TEST(HeldTranscripts, KeptInMemoryWhenTheCacheCannotTakeThem) {
  qm::testing::TempDir dir;
  const fs::path cache = dir.write("cache", "a file where the folder should be");
  HeldTranscripts store(cache);
  store.hold(outcome(dir / "a.md", "still here"));
  auto found = store.find(dir / "a.md");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->transcript, "still here");
  EXPECT_EQ(store.notes(), std::vector<fs::path>{dir / "a.md"});

  const fs::path folder = dir / "cache2";
  dir.write("cache2/" + HeldTranscripts::file_for(folder, dir / "b.md").filename().string(), "{\"note\": 1");
  HeldTranscripts damaged(folder);
  EXPECT_TRUE(damaged.notes().empty());
  EXPECT_FALSE(damaged.find(dir / "b.md"));
}

}  // namespace
}  // namespace qm::workers
