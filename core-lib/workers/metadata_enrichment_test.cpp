#include "core-lib/workers/metadata_enrichment.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/watcher_queries.h"
#include "core-lib/services/registry_index/writers.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::enrichment {
namespace {

namespace fs = std::filesystem;

void put_enrichment_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class Enrichment : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = index::open_registry_index_at(dir_.path() / "Registry", dir_.path() / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().display();
    index_ = *opened;
  }
  fs::path note(std::string_view name, std::string_view extra) {
    const fs::path p =
        dir_.path() / "Registry" / "alice" / "media" / "2025" / "01" / "02" / (std::string(name) + ".md");
    put_enrichment_file(
        p, fmt::format("---\nstatus: done\nmedia_type: photo\nphoto_uuid: U-{}\ncaptured_at: 2025-01-02T10:00:00Z\n"
                       "{}mine: kept\n---\n\n# Photo\n",
                       name, extra));
    EXPECT_TRUE(index::upsert_registry_item(*index_, p));
    return p;
  }
  models::AssetFrontmatter front(const fs::path& p) {
    return *models::parse_asset_frontmatter(*platform::read_file(p));
  }
  qm::testing::TempDir dir_;
  index::RegistryIndexHandle index_;
};

TEST_F(Enrichment, SentinelsSettleTheBacklogWithoutReplacingWhatNotesHold) {
  const fs::path nothing = note("nothing", "");
  const fs::path placed = note("placed", "latitude: 59.3\nlongitude: 18.0\n");
  const fs::path named = note("named", "people: [Ada]\n");
  const fs::path gone = note("gone", "");
  fs::remove(gone);
  auto before = index::pending_enrichment_items(*index_, 500);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 4u);

  CycleOutcome out = run_cycle(index_.get(), nullptr, nullptr, nullptr);
  EXPECT_TRUE(out.ran);
  EXPECT_EQ(out.settled, 3u);
  EXPECT_EQ(front(nothing).people, std::vector<std::string>{});
  EXPECT_EQ(front(nothing).no_location, true);
  EXPECT_EQ(front(placed).latitude, 59.3);
  EXPECT_FALSE(front(placed).no_location);
  EXPECT_EQ(front(named).people, std::vector<std::string>{"Ada"});
  EXPECT_EQ(front(named).no_location, true);
  EXPECT_NE(platform::read_file(nothing)->find("mine: kept"), std::string::npos);
  auto after = index::pending_enrichment_items(*index_, 500);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].file_path, gone.string());

  // A note whose names and position the index does not show yet keeps them.
  const fs::path stale = note("stale", "");
  put_enrichment_file(
      stale, "---\nstatus: done\nphoto_uuid: U-stale\npeople: [Bo]\nlatitude: 1.5\nlongitude: 2.5\n---\nbody\n");
  ASSERT_TRUE(apply_enrichment_update(
      {.note = stale, .people = std::vector<std::string>{}, .albums = std::nullopt, .position = std::pair{0.0, 0.0}}));
  EXPECT_EQ(front(stale).people, std::vector<std::string>{"Bo"});
  EXPECT_EQ(front(stale).latitude, 1.5);
  EXPECT_FALSE(front(stale).no_location);
  EXPECT_TRUE(platform::read_file(stale)->ends_with("---\nbody\n"));

  std::atomic<bool> busy{true};
  note("later", "");
  EXPECT_FALSE(run_cycle(index_.get(), nullptr, &busy, nullptr).ran);
}

TEST_F(Enrichment, PhotoTextIsReadOnceAndNotesWithTextAreOnlyReindexed) {
  const fs::path known = note("known", "people: []\nno_location: true\nocr_text: already here\n");
  const fs::path unread = note("unread", "people: []\nno_location: true\n");
  const fs::path failing = note("failing", "people: []\nno_location: true\n");
  int calls = 0;
  TextReader reader = [&](const std::string& uuid) -> Result<photos::OcrOutcome> {
    ++calls;
    if (uuid == "U-failing") return fail("engine refused");
    return photos::OcrOutcome{.text = "HELLO", .error = std::nullopt};
  };
  CycleOutcome out = run_cycle(index_.get(), nullptr, nullptr, reader);
  EXPECT_EQ(out.ocr.extracted, 1u);
  EXPECT_EQ(out.ocr.attempted, 2u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(front(unread).ocr_text, "HELLO");
  EXPECT_FALSE(front(failing).ocr_text);
  auto pending = index::photos_pending_ocr(*index_, 10);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);  // only the photo the engine could not read
  EXPECT_EQ((*pending)[0].file_path, failing.string());
  (void)known;
}

}  // namespace
}  // namespace qm::workers::enrichment
