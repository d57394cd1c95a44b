#include "core-lib/services/life/story_photo_swap.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"

#include <cstdlib>
#include <fstream>

#include "core-lib/services/life/life_pieces.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/files.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

using life_testing::slurp;
using life_testing::write;

TEST(StoryPhotoRewrite, ReplaceOrTakeOut) {
  struct Case {
    std::string text;
    std::optional<std::string> replacement;
    std::string expected;
  };
  const Case cases[] = {
      {"---\nphotos: [P, D]\ncover:\n- D\n---\n![x](photo:D) D\n", "R",
       "---\nphotos: [P, R]\ncover:\n- R\n---\n![x](photo:R) D\n"},
      {"---\nphotos:\n  - \"D\"\n  - D # first\nall: [P, D, Q]\none: [ D ]\ncover: "
       "D\n---\nText\n\n![x](photo:D)\n\nMore",
       std::nullopt, "---\nphotos:\n  - D # first\nall: [P, Q]\none: []\ncover: D\n---\nText\n\nMore"},
      {"See ![a](photo:D) and ![b](photo:D).", std::nullopt, "See  and ."},
      {"[look](photo:D)\n- D\n", std::nullopt, "[look](photo:D)\n- D\n"},
      {"---\nx: ]a[ D\n---\n", std::nullopt, "---\nx: ]a[ D\n---\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_note_photo(c.text, "D", c.replacement), c.expected) << c.text;
}

class StoryPhotoSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
    env_.set("GIT_CONFIG_GLOBAL", (vault_ / ".gitconfig-none").string());
  }
  void TearDown() override { tzset(); }
  void exec(std::string_view sql) { idx_.exec(sql); }
  void git(const std::string& args) {
    const std::string cmd =
        "git -C '" + vault_.string() + "' -c user.name=t -c user.email=t@t " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // A photo marked deleted, its asset note, and photos of the same moment.
  void deleted_photo(std::string_view uuid, std::int64_t at) {
    const fs::path asset = vault_ / "Registry" / (std::string(uuid) + ".md");
    write(asset, "---\ncaption_error: Deleted from Photos\n---\n");
    exec(
        fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid, visual_status, "
                    "identity_id) VALUES ('{}', 'photo', {}, '{}', 'failed', 'me')",
                    asset.string(), at, uuid));
  }
  void candidate(std::string_view uuid, std::int64_t at, int favourite = 0, std::string_view identity = "me") {
    exec(
        fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid, visual_status, "
                    "caption, is_favorite, identity_id) VALUES ('c-{0}', 'photo', {1}, '{0}', 'done', 'a caption', "
                    "{2}, '{3}')",
                    uuid, at, favourite, identity));
  }
  std::vector<StoryPhotoSwap> sweep() {
    auto db = open_life_registry_index_at(idx_.db_path);
    EXPECT_TRUE(db);
    return swap_deleted_story_photos(vault_, vault_ / "Notes", *db);
  }
  qm::testing::ScopedEnv env_;
  index::testing::TempIndex idx_;
  qm::testing::TempDir dir_;
  fs::path vault_ = dir_.path() / "vault";
};

constexpr std::int64_t kNoon = 1709640000;  // 2024-03-05 12:00 UTC

TEST_F(StoryPhotoSweep, ReplacesTakesOutAndLeavesEditedNotesAlone) {
  deleted_photo("D1", kNoon);
  deleted_photo("D2", kNoon + 60);
  candidate("FAR", kNoon + 600, 1);
  candidate("NEAR", kNoon - 300);
  candidate("OTHER-ID", kNoon + 10, 0, "someone-else");
  candidate("NEXT-DAY", kNoon + 12 * 3600 + 1800);
  const fs::path month = vault_ / "Notes/life/months/2024/03.md";
  write(month, "---\nentry: drafted\nphotos:\n- D1\n- D2\n---\nDay.\n\n![a](photo:D1)\n\n![b](photo:D2)\n");
  const std::string edited_text = "---\nentry_edited: true\nphotos: [D1]\n---\n![a](photo:D1)\n";
  write(vault_ / "Notes/life/days/2024/03/05.md", edited_text);
  const std::string quoted_true = "---\nentry_edited: 'true'\n---\n![a](photo:D2)\n";
  write(vault_ / "Notes/life/weeks/2024/W10.md", quoted_true);
  git("init -q");
  git("add -A");
  git("commit -q -m start");

  auto changes = sweep();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].note, (vault_ / "Notes/life/months/2024/03.md").string());
  EXPECT_EQ(changes[0].deleted, "D1");
  EXPECT_EQ(changes[0].replacement, "NEAR");
  EXPECT_EQ(changes[1].replacement, "FAR");
  EXPECT_EQ(changes[2].note, (vault_ / "Notes/life/weeks/2024/W10.md").string());
  EXPECT_EQ(slurp(month),
            "---\nentry: drafted\nphotos:\n- NEAR\n- FAR\n---\nDay.\n\n![a](photo:NEAR)\n\n![b](photo:FAR)\n");
  EXPECT_EQ(slurp(vault_ / "Notes/life/days/2024/03/05.md"), edited_text);
}

TEST_F(StoryPhotoSweep, UncommittedNotesWaitAndLoneDeletedPhotosAreTakenOut) {
  deleted_photo("D1", kNoon);
  write(vault_ / "README.md", "x");
  git("init -q");
  git("add -A");
  git("commit -q -m start");
  const fs::path note = vault_ / "Notes/life/eras.md";
  const std::string text = "## One\n1990\n\nBefore.\n\n![a](photo:D1)\n\nAfter.\n";
  write(note, text);
  EXPECT_TRUE(sweep().empty());  // untracked: waits
  EXPECT_EQ(slurp(note), text);
  git("add -A");
  git("commit -q -m eras");
  auto changes = sweep();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].replacement, std::nullopt);
  EXPECT_EQ(slurp(note), "## One\n1990\n\nBefore.\n\nAfter.\n");
  EXPECT_TRUE(sweep().empty());
}

}  // namespace
}  // namespace qm::life
