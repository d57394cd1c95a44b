#include "core-lib/workers/rollup_bodies.h"

#include <gtest/gtest.h>

#include <limits>

#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/testing/scoped_env.h"

namespace qm::workers::rollups {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMar4 = 1709510400;  // 2024-03-04 00:00 UTC, a Monday

class DailyBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  void row(std::string_view columns, std::string_view values) {
    idx_.exec(fmt::format("INSERT INTO registry_items ({}) VALUES ({})", columns, values));
  }
  std::string reg(std::string_view rel) { return (idx_.registry / rel).string(); }
  std::string body() {
    auto db = index::Connection::open_read_only(idx_.db_path);
    EXPECT_TRUE(db);
    auto made = daily_rollup_body(*db, notes_, {2024, 3, 4});
    EXPECT_TRUE(made) << made.error().display();
    return made.value_or("");
  }
  qm::testing::ScopedEnv env_;
  index::testing::TempIndex idx_;
  fs::path notes_ = idx_.dir / "Notes";
};

TEST_F(DailyBodyTest, ADayWithNothingSaysSo) {
  EXPECT_EQ(body(), "# Daily Entry - Monday, March 4, 2024\n\n*No captures recorded for this day.*\n");
  auto missing = build_daily_rollup_body_at(idx_.dir / "none.sqlite", notes_, {2024, 3, 4});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to open registry index - ensure index is built");
}

// The kept connection follows the index file: a rebuild that puts another
// file in its place is read from the next call on, and a missing file fails
// as a fresh open does.
TEST_F(DailyBodyTest, TheKeptReaderFollowsAReplacedIndexFile) {
  DailyBodyReader reader;
  const std::string none = body();
  auto first = reader.body_at(idx_.db_path, notes_, {2024, 3, 4});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, none);

  index::testing::TempIndex rebuilt;
  rebuilt.exec(
      fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at, status, caption) VALUES "
                  "('{}', 'photo', {}, 'done', 'After the rebuild')",
                  reg("me/phone/IMG_9.md"), kMar4 + 10 * 3600));
  rebuilt.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  fs::rename(rebuilt.db_path, idx_.db_path);
  auto second = reader.body_at(idx_.db_path, notes_, {2024, 3, 4});
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_NE(second->find("After the rebuild"), std::string::npos) << *second;

  fs::remove(idx_.db_path);
  auto gone = reader.body_at(idx_.db_path, notes_, {2024, 3, 4});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Failed to open registry index - ensure index is built");
}

TEST_F(DailyBodyTest, LaysTheDayOutHourByHourByKindWithPeoplePlacesAndStats) {
  const std::string media = "file_path, item_type, captured_at, status, caption, transcription, people, location_name";
  row(media, fmt::format("'{}', 'voice_memo', {}, 'done', NULL, "
                         "'Call with Mia about the boat' || char(10) || 'then notes on the harbour plans for May', "
                         "NULL, NULL",
                         reg("voice/2024-03-04-0915.md"), kMar4 + 9 * 3600 + 15 * 60 + 5));
  row(media, fmt::format("'{}', 'photo', {}, 'done', 'Newer shot', NULL, 'Ana', 'Harbour'", reg("me/phone/IMG_2.md"),
                         kMar4 + 9 * 3600 + 15 * 60 + 40));
  row(media, fmt::format("'{}', 'photo', {}, 'done', NULL, NULL, 'Ana, Ben', NULL", reg("me/phone/IMG_1.md"),
                         kMar4 + 9 * 3600 + 15 * 60 + 10));
  row(media, fmt::format("'{}', 'video', {}, 'done', NULL, NULL, NULL, NULL", reg("me/phone/MOV_1.md"),
                         kMar4 + 9 * 3600 + 5 * 60));
  // The next UTC day counts for nothing here.
  row(media, fmt::format("'{}', 'photo', {}, 'done', 'Tomorrow', NULL, 'Cleo', 'Quay'", reg("me/phone/IMG_3.md"),
                         kMar4 + 86400));
  const std::string times = "file_path, item_type, captured_at, time_hours, time_log_name";
  row(times, fmt::format("'/p/work/data.json#entry-0', 'time_entry', {}, 1.5, 'Work'", kMar4 + 10 * 3600));
  row(times, fmt::format("'/p/work/data.json#entry-1', 'time_entry', {}, 2.0, 'Work'", kMar4 + 13 * 3600));
  row(times, fmt::format("'/p/read/data.json#entry-0', 'time_entry', {}, 1.0, 'Reading'", kMar4 + 21 * 3600));

  const std::string memo = "09:15 - Call with Mia about the boat then notes on the har...";
  EXPECT_EQ(body(),
            "# Daily Entry - Monday, March 4, 2024\n\n"
            "## Hour by Hour Timeline\n\n"
            "*Use this timeline to reconstruct your day's activities.*\n\n"
            "### 09:00 - 09:59\n"
            "- 🎬 **09:05** - Video\n"
            "  ![](../../../../../Registry/me/phone/MOV_1.jpg)\n"
            "- 🎙️ **09:15** - Call with Mia about the boat then notes on the har...\n"
            "- 📷 **09:15** - Newer shot\n"
            "  ![](../../../../../Registry/me/phone/IMG_2.jpg)\n"
            "- 📷 **09:15** - Photo\n"
            "  ![](../../../../../Registry/me/phone/IMG_1.jpg)\n\n"
            "### 10:00 - 10:59\n- ⏱️ **10:00** - Work (1.5h)\n\n"
            "### 13:00 - 13:59\n- ⏱️ **13:00** - Work (2.0h)\n\n"
            "### 21:00 - 21:59\n- ⏱️ **21:00** - Reading (1.0h)\n\n"
            "## Captures by Type\n\n"
            "### Voice Memos (1)\n- [" +
                memo +
                "](../../../../../Registry/voice/2024-03-04-0915.md)\n\n"
                "### Photos (2)\n"
                "- 09:15 - Newer shot\n  ![](../../../../../Registry/me/phone/IMG_2.jpg)\n"
                "- 09:15 - Photo\n  ![](../../../../../Registry/me/phone/IMG_1.jpg)\n\n"
                "### Videos (1)\n- [09:05 - Video](../../../../../Registry/me/phone/MOV_1.md)\n\n"
                "### Time Entries (3)\n- Work - 3.5 hours\n- Reading - 1.0 hours\n\n"
                "## People\n- Ana (2 photos)\n- Ben (1 photo)\n\n"
                "## Locations\n- Harbour (1 photo)\n\n"
                "## Stats\n- Voice memos: 1\n- Photos: 2\n- Videos: 1\n- Time entries: 3\n"
                "- Time logged: 4.5 hours\n");
}

// The lines the day above has none of: a time entry without hours or
// without a log name, an item of another kind, a row the index mapping
// refuses, and a capture outside the local day.
TEST_F(DailyBodyTest, TimeEntriesWithoutHoursOtherKindsAndRefusedRows) {
  const std::string media = "file_path, item_type, captured_at, status, caption";
  row(media, fmt::format("'{}', 'document', {}, 'done', 'A scan'", reg("docs/scan.md"), kMar4 + 8 * 3600));
  row(media, fmt::format("'{}', 'photo', {}, 'done', x'00ff'", reg("me/phone/IMG_7.md"), kMar4 + 8 * 3600));
  row(media, fmt::format("'{}', 'photo', {}, 'done', 'Yesterday'", reg("me/phone/IMG_8.md"), kMar4 - 60));
  row(media, fmt::format("'{}', 'photo', {}, 'done', 'Breakfast'", reg("me/phone/IMG_9.md"), kMar4 + 8 * 3600 + 120));
  const std::string times = "file_path, item_type, captured_at, time_hours, time_log_name";
  row(times, fmt::format("'/p/a/data.json#entry-0', 'time_entry', {}, NULL, 'Errands'", kMar4 + 8 * 3600 + 60));
  row(times, fmt::format("'/p/b/data.json#entry-0', 'time_entry', {}, 0.25, NULL", kMar4 + 23 * 3600 + 59 * 60));
  EXPECT_EQ(body(),
            "# Daily Entry - Monday, March 4, 2024\n\n"
            "## Hour by Hour Timeline\n\n"
            "*Use this timeline to reconstruct your day's activities.*\n\n"
            "### 08:00 - 08:59\n"
            "- ⏱️ **08:01** - Errands\n"
            "- 📷 **08:02** - Breakfast\n"
            "  ![](../../../../../Registry/me/phone/IMG_9.jpg)\n\n"
            "### 23:00 - 23:59\n- ⏱️ **23:59** - Time Entry (0.2h)\n\n"
            "## Captures by Type\n\n"
            "### Photos (1)\n- 08:02 - Breakfast\n  ![](../../../../../Registry/me/phone/IMG_9.jpg)\n\n"
            "### Time Entries (2)\n- Time Entry - 0.2 hours\n- Errands - 0.0 hours\n\n"
            "## Stats\n- Voice memos: 0\n- Photos: 1\n- Videos: 0\n- Time entries: 2\n"
            "- Time logged: 0.2 hours\n");
}

// A day whose rows cannot be read is no day without captures: the body
// fails, whichever of its statements the index refuses or breaks off.
TEST_F(DailyBodyTest, ADayWhoseRowsCannotBeReadFails) {
  // Twelve hours behind UTC: the people's and places' UTC day begins half a
  // local day before the items' and time entries' local day.
  env_.set("TZ", "QQQ12");
  tzset();
  const std::int64_t local_mar4 = kMar4 + 12 * 3600;
  idx_.exec("ALTER TABLE registry_items RENAME TO kept");
  idx_.exec(fmt::format(
      "INSERT INTO kept (file_path, item_type, captured_at, status, people, location_name) VALUES "
      "('/v/ok.md', 'photo', {0}, 'done', 'Ana', 'Harbour'), ('/broken/item', 'photo', {0}, 'done', NULL, NULL), "
      "('/broken/time', 'time_entry', {0}, 'done', NULL, NULL), "
      "('/broken/place', 'photo', {1}, 'done', 'Ben', 'Quay')",
      local_mar4 + 3600, kMar4 + 3600));
  // Each view breaks off one statement while stepping, at the one row only
  // it reads a value of: an item's capture time, a time entry's hours, or
  // the people or place of a photo of the UTC day outside the local day.
  const std::vector<std::string> columns = {"file_path",     "item_type",       "captured_at", "status",
                                            "visual_status", "audio_status",    "photo_uuid",  "media_type",
                                            "is_favorite",   "is_hidden",       "caption",     "transcription",
                                            "voice_source",  "identity_id",     "source_file", "source_file_xxhash",
                                            "life_domains",  "transcript_only", "people",      "location_name",
                                            "locality",      "albums",          "time_client", "time_project",
                                            "time_category", "time_hours",      "time_text",   "time_log_name"};
  const auto view_breaking = [&](std::string_view column, std::string_view path) {
    std::string select;
    for (const std::string& c : columns) {
      if (!select.empty()) select += ", ";
      select += c == column ? fmt::format(
                                  "CASE WHEN file_path = '{}' THEN abs(-9223372036854775807 - 1) ELSE {} "
                                  "END AS {}",
                                  path, c, c)
                            : c;
    }
    return "CREATE VIEW registry_items AS SELECT " + select + " FROM kept";
  };
  const struct {
    std::string_view column, path, failure;
  } breaks[] = {{"captured_at", "/broken/item", "Failed to read the day's captures from the registry index"},
                {"time_hours", "/broken/time", "Failed to read the day's time entries from the registry index"},
                {"people", "/broken/place", "Failed to read the day's people from the registry index"},
                {"location_name", "/broken/place", "Failed to read the day's locations from the registry index"},
                {"none", "", ""}};
  for (const auto& [column, path, failure] : breaks) {
    SCOPED_TRACE(column);
    idx_.exec("DROP VIEW IF EXISTS registry_items; " + view_breaking(column, path));
    auto db = index::Connection::open_read_only(idx_.db_path);
    ASSERT_TRUE(db);
    auto made = daily_rollup_body(*db, notes_, {2024, 3, 4});
    if (column == "none") {  // the views themselves read well
      ASSERT_TRUE(made) << made.error().display();
      EXPECT_NE(made->find("- Ben (1 photo)"), std::string::npos) << *made;
    } else {
      ASSERT_FALSE(made) << *made;
      EXPECT_EQ(made.error().message(), failure);
      EXPECT_NE(made.error().display().find("integer overflow"), std::string::npos) << made.error().display();
    }
  }
  idx_.exec("DROP VIEW registry_items");
  auto db = index::Connection::open_read_only(idx_.db_path);
  ASSERT_TRUE(db);
  auto gone = daily_rollup_body(*db, notes_, {2024, 3, 4});
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().display().find("no such table"), std::string::npos) << gone.error().display();
}

// A held reader reads its days from one snapshot, looks at the index file
// once for them, and ends the snapshot with the hold: a change is seen from
// the first day after it, and nothing keeps the log from being checkpointed.
TEST_F(DailyBodyTest, AHoldReadsItsDaysFromOneSnapshotAndEndsIt) {
  DailyBodyReader reader;
  const std::string none = body();
  {
    auto held = reader.hold();
    auto first = reader.body_at(idx_.db_path, notes_, {2024, 3, 4});
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(*first, none);
    row("file_path, item_type, captured_at, status, caption",
        fmt::format("'{}', 'photo', {}, 'done', 'Later'", reg("me/phone/IMG_5.md"), kMar4 + 10 * 3600));
    auto inner = reader.hold();  // joins the outer one
    auto second = reader.body_at(idx_.db_path, notes_, {2024, 3, 4});
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(*second, none);
  }
  EXPECT_EQ(idx_.query_text("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
  auto after = reader.body_at(idx_.db_path, notes_, {2024, 3, 4});
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_NE(after->find("Later"), std::string::npos) << *after;
  // Without a hold each day reads the index as it is then.
  row("file_path, item_type, captured_at, status, caption",
      fmt::format("'{}', 'photo', {}, 'done', 'Later still'", reg("me/phone/IMG_6.md"), kMar4 + 11 * 3600));
  auto unheld = reader.body_at(idx_.db_path, notes_, {2024, 3, 4});
  ASSERT_TRUE(unheld) << unheld.error().display();
  EXPECT_NE(unheld->find("Later still"), std::string::npos) << *unheld;
}

// Days asked from several threads at once, inside a hold and without one,
// read as they do one at a time, and the hold's end leaves no snapshot open.
TEST_F(DailyBodyTest, DaysAskedFromSeveralThreadsReadAsOneAtATime) {
  for (int d = 0; d < 12; ++d) {
    row("file_path, item_type, captured_at, status, caption, people, location_name",
        fmt::format("'{}', 'photo', {}, 'done', 'Day {}', 'Ann, Bob', 'Harbour'", reg(fmt::format("me/p{}.md", d)),
                    kMar4 + d * 86400 + 9 * 3600, d));
  }
  const auto day = [](int d) { return CivilDate{2024, 3, static_cast<unsigned>(4 + d)}; };
  std::vector<std::string> alone;
  {
    DailyBodyReader reader;
    for (int d = 0; d < 12; ++d) alone.push_back(reader.body_at(idx_.db_path, notes_, day(d)).value_or("<failed>"));
  }
  DailyBodyReader reader;
  for (bool held : {true, false}) {
    std::vector<std::vector<std::string>> seen(6);
    {
      std::optional<DailyBodyReader::Hold> hold;
      if (held) hold.emplace(reader.hold());
      std::vector<std::jthread> threads;
      for (auto& bodies : seen) {
        threads.emplace_back([&] {
          for (int d = 0; d < 12; ++d) {
            bodies.push_back(reader.body_at(idx_.db_path, notes_, day(d)).value_or("<failed>"));
          }
        });
      }
    }
    for (const auto& bodies : seen) EXPECT_EQ(bodies, alone) << held;
    EXPECT_EQ(idx_.query_text("PRAGMA wal_checkpoint(TRUNCATE)"), "0") << held;
  }
  EXPECT_NE(alone[3].find("Day 3"), std::string::npos) << alone[3];
}

TEST(RollupLines, TruncationAndLinks) {
  EXPECT_EQ(truncate_for_line(std::string(50, 'a'), 50), std::string(50, 'a'));
  EXPECT_EQ(truncate_for_line("  a\r\nb  ", 50), "a  b");
  EXPECT_EQ(truncate_for_line(std::string(49, 'a') + "é", 50), std::string(49, 'a') + "...");
  EXPECT_EQ(note_link("/v/Notes/a/b.md", "/v/Notes"), "a/b.md");
  EXPECT_EQ(note_link("/v/Registry/a.md", "/v/Notes"), "../Registry/a.md");
  EXPECT_EQ(note_link("/elsewhere/a.md", "/v/Notes"), "/elsewhere/a.md");
  EXPECT_EQ(note_link("/v/Notesx/a.md", "/v/Notes"), "../Notesx/a.md");
  // Folders are compared by their components, however the texts write them.
  EXPECT_EQ(note_link("/v//Notes/a.md", "/v/Notes"), "a.md");
  EXPECT_EQ(note_link("/v/Notes/a//b.md", "/v/Notes"), "a/b.md");
  EXPECT_EQ(note_link("/v/Notes", "/v/Notes"), "../Notes");
  EXPECT_EQ(note_link("Notes/a.md", "Notes"), "a.md");
  EXPECT_EQ(note_link("/Notes/a.md", "/Notes"), "a.md");
  EXPECT_EQ(note_link("/Registry/a.md", "/Notes"), "../Registry/a.md");
  // A day note's link is read from the note's own folder, four below the notes folder.
  EXPECT_EQ(day_note_link("/v/Notes/a/b.md", "/v/Notes"), "../../../../a/b.md");
  EXPECT_EQ(day_note_link("/v/Registry/me/media/a.md", "/v/Notes"), "../../../../../Registry/me/media/a.md");
  EXPECT_EQ(day_note_link("/elsewhere/a.md", "/v/Notes"), "/elsewhere/a.md");
  const fs::path day_folder = rollup_note_path("/v/Notes", RollupPeriod::day_of({2024, 3, 4})).parent_path();
  EXPECT_EQ((day_folder / day_note_link("/v/Registry/a.md", "/v/Notes")).lexically_normal(), "/v/Registry/a.md");
}

TEST(RollupLines, CapturesAreTheNumbersOfTheThirdLevelHeadings) {
  struct Case {
    const char* line;
    std::uint64_t adds;
  };
  const Case cases[] = {{"### Voice Memos (3)", 3}, {"### Photos ( 4)", 0},
                        {"### Videos (+2)", 2},     {"### 09:00 - 09:59", 0},
                        {"#### Photos (5)", 5},     {"## Photos (5)", 0},
                        {"### a) b (7)", 0},        {"### x (-1)", 0},
                        {"### x (++1)", 0},         {"### x (99999999999999999999)", 0}};
  for (const Case& c : cases) EXPECT_EQ(count_captures(c.line), c.adds) << c.line;
  EXPECT_EQ(count_captures("### A (1)\r\n### B (2)\n### C (3)"), 6u);
}

class PeriodBodyTest : public ::testing::Test {
 protected:
  void note(const std::string& rel, std::string_view status, std::string_view body = "") {
    const fs::path p = dir_.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "---\ntype: x\nperiod: x\nrollup_status: " << status
                     << "\nrollup_version: static-v1\nlock: null\ncreated_at: x\n---\n\n"
                     << body;
  }
  qm::testing::TempDir dir_;
};

TEST_F(PeriodBodyTest, WeekListsItsDoneDaysWithTheirCaptures) {
  auto empty = build_weekly_rollup_body(dir_.path(), 2021, 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "# Week 1, 2021 (Jan 4 - Jan 10)\n\n*No daily rollups available for this week.*\n");
  note("life/days/2021/01/04.md", "done", "### Photos (2)\n### Voice Memos (3)\n");
  note("life/days/2021/01/05.md", "processing", "### Photos (9)\n");
  note("life/days/2021/01/06.md", "done");
  auto week = build_weekly_rollup_body(dir_.path(), 2021, 1);
  ASSERT_TRUE(week);
  EXPECT_EQ(*week,
            "# Week 1, 2021 (Jan 4 - Jan 10)\n\n## Daily Rollups\n"
            "- [Monday, Jan 4](life/days/2021/01/04.md) - 5 captures\n"
            "- [Wednesday, Jan 6](life/days/2021/01/06.md) - 0 captures\n\n"
            "## Stats\n- Total captures: 5\n- Days with captures: 2\n");
  EXPECT_EQ(build_weekly_rollup_body(dir_.path(), 2021, 53).error().message(), "Invalid ISO week");
}

// A remembered child counts only while its file holds exactly the bytes
// remembered: one changed, made pending, removed or made unreadable since
// is judged from the file as it is now.
TEST_F(PeriodBodyTest, ARememberedChildIsTakenOnlyWhileItsFileIsUnchanged) {
  const std::string rel = "life/days/2021/01/04.md";
  const fs::path path = dir_.path() / rel;
  const auto text_of = [&] { return *platform::read_file(path); };
  struct Case {
    const char* name;
    std::function<void()> change;
    std::optional<std::uint64_t> captures;
  };
  const Case cases[] = {
      {"unchanged", [] {}, 2},
      {"another body", [&] { note(rel, "done", "### Photos (7)\n"); }, 7},
      {"made pending", [&] { note(rel, "pending", "### Photos (2)\n"); }, std::nullopt},
      {"removed", [&] { fs::remove(path); }, std::nullopt},
      {"not UTF-8", [&] { std::ofstream(path, std::ios::app) << "\xff"; }, std::nullopt},
  };
  for (const Case& c : cases) {
    note(rel, "done", "### Photos (2)\n");
    DoneChildren children;
    children.remember_finished(path, text_of());
    c.change();
    EXPECT_EQ(children.captures_of(path), c.captures) << c.name;
    auto week = build_weekly_rollup_body(dir_.path(), 2021, 1, children);
    ASSERT_TRUE(week) << c.name;
    EXPECT_EQ(*week, *build_weekly_rollup_body(dir_.path(), 2021, 1)) << c.name;
  }
}

TEST_F(PeriodBodyTest, MonthListsTheWeeksOfEveryseventhDayAndYearItsMonths) {
  // January 2021 starts in week 53 of 2020; its 29th is a Friday of week 4.
  note("life/weeks/2020/W53.md", "done");
  note("life/weeks/2021/W02.md", "done");
  note("life/weeks/2021/W03.md", "pending");
  auto month = build_monthly_rollup_body(dir_.path(), 2021, 1);
  ASSERT_TRUE(month);
  EXPECT_EQ(*month,
            "# January 2021\n\n## Weekly Rollups\n- [Week 53](life/weeks/2020/W53.md) \n"
            "- [Week 2](life/weeks/2021/W02.md) \n\n## Stats\n- Weeks: 2\n");
  // February 2026 has 28 days and its 22nd is a Sunday: the week of the 23rd is not listed.
  note("life/weeks/2026/W09.md", "done");
  EXPECT_EQ(*build_monthly_rollup_body(dir_.path(), 2026, 2),
            "# February 2026\n\n*No weekly rollups available for this month.*\n");
  EXPECT_EQ(build_monthly_rollup_body(dir_.path(), 2026, 13).error().message(), "Invalid date");
  // The last month a year number can hold has no month after it: refused,
  // rather than walked for good over dates whose year wrapped around; the
  // months before it and the first year are built.
  EXPECT_EQ(build_monthly_rollup_body(dir_.path(), std::numeric_limits<std::int32_t>::max(), 12).error().message(),
            "Invalid date");
  EXPECT_TRUE(build_monthly_rollup_body(dir_.path(), std::numeric_limits<std::int32_t>::max(), 11));
  EXPECT_TRUE(build_monthly_rollup_body(dir_.path(), std::numeric_limits<std::int32_t>::min(), 1));

  EXPECT_EQ(build_yearly_rollup_body(dir_.path(), 2022), "# 2022\n\n*No monthly rollups available for this year.*\n");
  for (unsigned m = 1; m <= 12; ++m) note(fmt::format("life/months/2022/{:02}.md", m), "done");
  const std::string year = build_yearly_rollup_body(dir_.path(), 2022);
  EXPECT_TRUE(year.starts_with("# 2022\n\n## Monthly Rollups\n- [January](life/months/2022/01.md) \n")) << year;
  EXPECT_TRUE(year.ends_with("- [December](life/months/2022/12.md) \n\n## Stats\n- Months: 12\n")) << year;
}

}  // namespace
}  // namespace qm::workers::rollups
