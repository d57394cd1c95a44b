#include "core-lib/services/life/life_notes.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"

#include <filesystem>
#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/testing/identity_vault.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

using life_testing::write;

using life_testing::slurp;

TEST(LifeNotes, MonthKeysAndListingNewestFirst) {
  qm::testing::TempDir dir;
  const fs::path months = dir / "months";
  for (const char* name : {"2024/03.md", "2024/02.md", "2023/12.md", "2024/3.md", "2024/13.md", "2024/notes.md",
                           "24/03.md", "2024/+3.md"}) {
    write(months / name, "---\nentry: drafted\n---\nx\n");
  }
  std::vector<std::string> periods;
  for (const auto& m : list_life_months(months)) periods.push_back(m.period);
  EXPECT_EQ(periods, (std::vector<std::string>{"2024-03", "2024-02", "2023-12"}));
  EXPECT_FALSE(read_life_month(months, "2024-3"));
  EXPECT_FALSE(read_life_month(months, "2024-+3"));
  EXPECT_TRUE(read_life_month(months, "2024-03"));
  EXPECT_TRUE(list_life_months(dir / "none").empty());
}

TEST(LifeNotes, SummaryReadsOnlyWellTypedValues) {
  auto fm = frontmatter_or_empty(
                "---\nentry: '  '\nentry_title: ' March '\nentry_edited: 'true'\n"
                "photos: [a, 2, b, c, d]\n"
                "people:\n  - '  Ann  '\n  - ''\n  - {name: Bob, role: brother, child: true}\n  - {slug: x}\n  - 7\n"
                "  - {name: Cy, child: 'yes'}\n---\nbody\n")
                .frontmatter;
  auto s = life_note_summary("2024-03", fm);
  EXPECT_FALSE(s.has_entry);
  EXPECT_EQ(s.title, "March");
  EXPECT_FALSE(s.edited);
  EXPECT_EQ(s.photos, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(s.people.size(), 3u);
  EXPECT_EQ(s.people[0], (models::MonthPerson{"Ann", std::nullopt, std::nullopt, false}));
  EXPECT_EQ(s.people[1], (models::MonthPerson{"Bob", std::nullopt, "brother", true}));
  EXPECT_FALSE(s.people[2].child);
  EXPECT_EQ(codec::to_json_text(s.people[0]), R"({"name":"Ann","slug":null,"role":null,"child":false})");

  auto plain = frontmatter_or_empty("no frame here\n");
  EXPECT_TRUE(plain.frontmatter.entries.empty());
  EXPECT_EQ(plain.body, "no frame here\n");
}

TEST(LifeNotes, YearsJoinYearNotesAndMonthYears) {
  qm::testing::TempDir dir;
  write(dir / "months/2023/02.md", "x");
  write(dir / "months/2023/11.md", "x");
  write(dir / "years/2024.md", "---\nentry: drafted\nentry_title: Big year\n---\n");
  write(dir / "years/sub/2022.md", "---\nentry: drafted\n---\n");
  auto years = list_life_years(dir / "years", dir / "months");
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(years[0].summary.period, "2024");
  EXPECT_TRUE(years[0].summary.has_entry);
  EXPECT_TRUE(years[0].months.empty());
  EXPECT_EQ(years[1].summary.period, "2023");
  EXPECT_FALSE(years[1].summary.has_entry);
  ASSERT_EQ(years[1].months.size(), 2u);
  EXPECT_EQ(years[1].months[0].period, "2023-11");
  EXPECT_FALSE(read_life_year(dir / "years", "2023"));
  EXPECT_FALSE(read_life_year(dir / "years", "24"));
}

TEST(LifeNotes, EditCreatesAndKeepsFrontMatter) {
  qm::testing::TempDir dir;
  const fs::path months = dir / "months";
  auto made = edit_life_month(months, "2024-03", "  Hello \n");
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(made->body, "Hello");
  EXPECT_TRUE(made->summary.has_entry);
  EXPECT_TRUE(made->summary.edited);
  // A new month note is the month's rollup note too, with that record's keys.
  const std::string made_text = slurp(months / "2024/03.md");
  EXPECT_TRUE(made_text.starts_with(
      "---\nentry: drafted\nentry_edited: true\nrollup_type: monthly\nrollup_status: done\ntype: monthly-rollup\n"
      "year: 2024\nmonth: 3\ndate_start: 2024-03-01\ndate_end: 2024-03-31\nperiod: month\nrollup_version: static-v1\n"
      "lock: null\ncreated_at: "))
      << made_text;
  EXPECT_TRUE(made_text.ends_with("+00:00\n---\n\nHello\n")) << made_text;
  // December ends on the 31st, February on its own last day.
  ASSERT_TRUE(edit_life_month(months, "2023-12", "x"));
  EXPECT_NE(slurp(months / "2023/12.md").find("date_end: 2023-12-31\n"), std::string::npos);
  ASSERT_TRUE(edit_life_month(months, "2024-02", "x"));
  EXPECT_NE(slurp(months / "2024/02.md").find("date_end: 2024-02-29\n"), std::string::npos);

  // The rollup's own keys, when the note has them, are kept as they are.
  write(
      months / "2024/04.md",
      "---\ntype: monthly-rollup\nyear: 2024\nmonth: 4\nperiod: month\nrollup_status: done\n"
      "rollup_version: v2\nlock: null\ncreated_at: c\nentry: written\nrollup_type: weekly\nphotos:\n- p1\n---\nold\n");
  auto kept = edit_life_month(months, "2024-04", "\n\nNew\n\n");
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(slurp(months / "2024/04.md"),
            "---\ntype: monthly-rollup\nyear: 2024\nmonth: 4\nperiod: month\nrollup_status: done\n"
            "rollup_version: v2\nlock: null\ncreated_at: c\nentry: written\nrollup_type: weekly\nphotos:\n- p1\n"
            "entry_edited: true\n---\n\nNew\n");

  auto refused = edit_life_month(months, "2024-13", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not a month: 2024-13");
  EXPECT_FALSE(fs::exists(months / "2024/13.md"));
}

TEST(LifeNotes, WriterRefusesANoteChangedSinceItWasRead) {
  qm::testing::TempDir dir;
  const fs::path note = dir / "n.md";
  write(note, "person's edit");
  auto r = write_life_note(note, "robot", std::optional<std::string>("what was read"));
  EXPECT_FALSE(r);
  EXPECT_EQ(slurp(note), "person's edit");
  EXPECT_TRUE(write_life_note(note, "robot", std::optional<std::string>("person's edit")));
  EXPECT_EQ(slurp(note), "robot");
  // Expected absent, but a note appeared.
  EXPECT_FALSE(write_life_note(note, "again", std::optional<std::string>()));
  EXPECT_EQ(slurp(note), "robot");
}

class QuestionsDir : public qm::testing::IdentityVault {
 protected:
  void use_identity(std::optional<std::string> id) {
    models::AppConfig config;
    config.quillmoor_path = vault().string();
    config.active_identity_id = std::move(id);
    auto saved = config::save_config_and_refresh_cache(config);
    ASSERT_TRUE(saved) << saved.error().display();
  }
};

TEST_F(QuestionsDir, ActiveIdentityFolderOnlyForSafeNames) {
  EXPECT_FALSE(questions_dir("/v"));
  use_identity("me");
  EXPECT_EQ(questions_dir("/v"), fs::path("/v/Registry/me/questions"));
  for (const char* bad : {"me/other", "a\\b", "   ", "..", ""}) {
    use_identity(bad);
    EXPECT_FALSE(questions_dir("/v")) << bad;
  }
}

TEST(LifeNotes, PersonEntries) {
  auto list = codec::yaml::read_mapping(
      "people:\n"
      "  - '  Ann Lee  '\n"
      "  - ''\n"
      "  - {name: ' Bo ', role: brother, child: true, slug: ' '}\n"
      "  - {slug: cy}\n"
      "  - 42\n"
      "  - {name: Di, child: 'yes'}\n"
      "  - !tag Ed\n"
      "  - {name: !tag Fay}\n"
      "  - null\n"
      "  - [Gus]\n");
  ASSERT_TRUE(list);
  const codec::yaml::Value* people = list->find("people");
  ASSERT_NE(people, nullptr);
  std::vector<models::MonthPerson> kept;
  for (const codec::yaml::Value& item : people->items)
    if (auto person = read_person_entry(item)) kept.push_back(std::move(*person));
  EXPECT_EQ(kept, (std::vector<models::MonthPerson>{{"Ann Lee", std::nullopt, std::nullopt, false},
                                                    {"Bo", std::nullopt, "brother", true},
                                                    {"Di", std::nullopt, std::nullopt, false}}));
}

}  // namespace
}  // namespace qm::life
