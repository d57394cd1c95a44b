#include "decisions/card_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/temp_dir.h"

namespace qm::decisions {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteCardFile, ReplacesOnlyTheTextItWasComputedFrom) {
  TempDir tmp;
  const fs::path card = tmp / "q.md";
  ASSERT_TRUE(write_card_file(card, std::nullopt, "v1"));
  EXPECT_EQ(TempDir::read(card), "v1");
  fs::permissions(card, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

  ASSERT_TRUE(write_card_file(card, "v1", "v2"));
  EXPECT_EQ(TempDir::read(card), "v2");
  EXPECT_EQ(fs::status(card).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

  // The person edited the card in between: nothing is written.
  const auto stale = write_card_file(card, "v1", "v3");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().display(), card_changed_text(card));
  EXPECT_EQ(TempDir::read(card), "v2");
  // A new card is not written over one that appeared meanwhile.
  EXPECT_FALSE(write_card_file(card, std::nullopt, "v4"));
  // A card that went away is not brought back.
  fs::remove(card);
  EXPECT_FALSE(write_card_file(card, "v2", "v5"));
  EXPECT_FALSE(fs::exists(card));
  EXPECT_EQ(entries(tmp.path()), 0u);
}

}  // namespace
}  // namespace qm::decisions
