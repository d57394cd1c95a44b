#include "core-lib/services/life/piece_back.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"

#include <ctime>
#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/testing/identity_vault.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

using life_testing::write;

TEST(PieceBackText, TimestampsAndNouns) {
  EXPECT_EQ(parse_entry_timestamp(" 2024-03-05T10:00:00+01:00 "), 1709629200);
  EXPECT_EQ(parse_entry_timestamp("2024-03-05 whenever"), 1709596800);
  EXPECT_EQ(parse_entry_timestamp("2024-03"), std::nullopt);
  EXPECT_EQ(kind_noun("time_entry", 1), "work-log entry");
  EXPECT_EQ(kind_noun("photo", 2), "photos");
  EXPECT_EQ(kind_noun("bank_statement", 1), "bank statement");
}

class PieceBack : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override {
    tzset();
    IdentityVault::TearDown();
  }
  index::testing::TempIndex idx_;
};

constexpr std::int64_t kPieceMar5 = 1709596800;

TEST_F(PieceBack, SinceLinesQuestionsAndHours) {
  const fs::path life = notes() / "life";
  write(life / "days/2024/03/05.md", "---\nentry_written_at: 2024-03-06T00:00:00Z\n---\n## Outline\n- walk\n");
  write(life / "clues/2024/a.md", "---\nabout: \"2024-03\"\nadded_at: 2024-03-07T00:00:00+00:00\n---\n\nWe moved.\n");
  write(life / "clues/2024/old.md", "---\nabout: \"2024-03\"\nadded_at: 2024-03-01T00:00:00+00:00\n---\n\nOld.\n");
  write(registry() / "alice/questions/q1.md",
        "---\nslug: q1\nperiod: '2024-03'\nstatus: answered\nquestion: Who came?\nanswered_at: "
        "2024-03-08T00:00:00Z\n---\n");
  write(registry() / "alice/questions/q2.md",
        "---\nslug: q2\nperiod: '2024-03'\nstatus: open\nquestion: Where?\n---\n");
  write(registry() / "alice/questions/q3.md", "---\nslug: q3\nperiod: 2024\nstatus: open\nquestion: Year?\n---\n");
  write(registry() / "alice/questions/q4.md", "---\nslug: q4\nperiod: '2024'\nstatus: open\nquestion: Year?\n---\n");
  idx_.exec(fmt::format(
      "INSERT INTO registry_items (file_path, item_type, captured_at, location_name, caption, file_mtime) VALUES "
      "('p1', 'photo', {0}, 'Park', 'First one', {1}), ('p2', 'photo', {2}, '', '', {1}), "
      "('v1', 'video', {3}, NULL, NULL, 0), ('m1', 'voice_memo', {3}, NULL, NULL, 0), "
      "('t1', 'time_entry', {3}, NULL, NULL, 0), ('t2', 'time_entry', {3}, NULL, NULL, 0)",
      kPieceMar5 + 9 * 3600 + 600, kPieceMar5 + 3 * 86400, kPieceMar5 + 9 * 3600 + 2400, kPieceMar5 + 14 * 3600));
  auto db = open_life_registry_index_at(idx_.db_path);
  ASSERT_TRUE(db);
  auto back = build_piece_back(vault(), notes(), &*db, "2024-03-05", {2024, 6, 1});
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->based_on);
  EXPECT_EQ(back->written_at, "2024-03-06T00:00:00Z");
  EXPECT_NE(std::find(back->trails.begin(), back->trails.end(), models::PieceTrail{"photo", "Photos", 2, std::nullopt}),
            back->trails.end());
  EXPECT_EQ(back->trails.size(), 4u);
  std::vector<std::string> since;
  for (const auto& s : back->since) since.push_back(s.what);
  EXPECT_EQ(since, (std::vector<std::string>{"2 photos added or changed (a new description or face tag counts too)",
                                             "An answer: Who came?", "Something you added: We moved."}));
  std::vector<std::string> questions;
  for (const auto& q : back->questions) questions.push_back(q.slug);
  EXPECT_EQ(questions, (std::vector<std::string>{"q2", "q1"}));
  EXPECT_EQ(back->rows_title, "Hour by hour");
  ASSERT_EQ(back->rows.size(), 3u);
  EXPECT_EQ(back->rows[0], (models::PieceRow{"09:00", "Park \u00b7 2 photos \u00b7 First one", std::nullopt}));
  EXPECT_EQ(back->rows[1], (models::PieceRow{"14:00", "1 photo, 1 memo", std::nullopt}));
  EXPECT_EQ(back->rows[2], (models::PieceRow{"Work log", "2 entries", std::nullopt}));
  ASSERT_EQ(back->working.size(), 1u);
  EXPECT_EQ(back->not_connected.front(), "Apple Health");

  EXPECT_FALSE(build_piece_back(vault(), notes(), nullptr, "era-9", {2024, 6, 1}));
  auto bare = build_piece_back(vault(), notes(), nullptr, "life", {2024, 6, 1});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->rows_title, "Decade by decade");
  EXPECT_TRUE(bare->rows.empty());
}

TEST_F(PieceBack, SidecarCountsWhatTheEntryUsed) {
  const fs::path life = notes() / "life";
  write(life / "months/2024/03.md", "---\nentry_written_at: 2024-03-31\n---\n");
  write(life / "months/2024/03.based-on.json",
        R"({"written_at":"2024-03-31","available":{"photo":1},"used":{"photo":["a","b"],"voice_memo":3,"video":"x"}})");
  idx_.exec(
      fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at) VALUES ('p1', 'photo', {0}), "
                  "('p2', 'photo', {0}), ('p3', 'photo', {0}), ('v', 'video', {0})",
                  kPieceMar5));
  auto db = open_life_registry_index_at(idx_.db_path);
  auto back = build_piece_back(vault(), notes(), &*db, "2024-03", {2024, 6, 1});
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->based_on);
  ASSERT_EQ(back->trails.size(), 2u);
  EXPECT_EQ(back->trails[0].used, 2u);
  EXPECT_EQ(back->trails[1].used, 0u);
  ASSERT_EQ(back->since.size(), 1u);
  EXPECT_EQ(back->since[0].what, "2 new photos");
  EXPECT_EQ(back->rows_title, "Day by day");
  EXPECT_EQ(back->rows, (std::vector<models::PieceRow>{{"Tue 5", "4 photos", "2024-03-05"}}));
}

}  // namespace
}  // namespace qm::life
