#include "core-lib/services/registry_index/day_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "core-lib/services/registry_index/testing/query_fixture.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/registry_index/timeline_queries.h"

namespace qm::index {
namespace {

using testing::LogCapture;
using testing::QueryFixture;
using testing::ScopedTimeZone;

constexpr std::int64_t kMar4 = 1709510400;  // 2024-03-04 00:00 UTC

// One column of an otherwise plain row, as SQL.
struct Twist {
  std::string_view column;
  std::string value;
};

class DayRowsTest : public QueryFixture {
 protected:
  ScopedTimeZone zone_{"UTC"};
  const DayBounds day_ = day_bounds(std::string("2024-03-04"), std::string("2024-03-04"));

  // Rows a minute apart on 2024-03-04, each plain but for its twist.
  void add_rows(std::string_view columns, std::string_view plain, const std::vector<Twist>& twists) {
    for (std::size_t i = 0; i < twists.size(); ++i) {
      std::string sql = fmt::format("INSERT INTO registry_items ({}) VALUES ({})", columns,
                                    fmt::format(fmt::runtime(plain), i, kMar4 + 3600 + std::int64_t(i) * 60));
      exec(sql);
      exec(fmt::format("UPDATE registry_items SET {} = {} WHERE rowid = last_insert_rowid()", twists[i].column,
                       twists[i].value));
    }
  }
  // The warnings logged while `read` runs.
  template <class Read>
  std::vector<std::string> warnings_of(Read read) {
    LogCapture log(log::Level::warn);
    read();
    std::vector<std::string> out;
    for (const auto& line : log.lines()) out.push_back(line.message);
    return out;
  }
};

// The lean reading keeps exactly the rows the full item mapping keeps, in
// its order and with its values, over values of every storage class in the
// columns it shows and in those it only checks.
TEST_F(DayRowsTest, CapturesAreTheRowsAndValuesOfGetItems) {
  const std::vector<Twist> twists = {
      {"caption", "'Plain'"},
      {"caption", "NULL"},
      {"caption", "x'00ff'"},
      {"caption", "1.5"},
      {"caption", "7"},
      {"caption", "CAST(x'ff' AS TEXT)"},
      {"transcription", "'two' || char(10) || 'lines'"},
      {"transcription", "x'41'"},
      {"status", "NULL"},
      {"status", "3"},
      {"item_type", "x'70686f746f'"},
      {"item_type", "'document'"},
      {"item_type", "'time_entry'"},
      {"item_type", "'voice_memo'"},
      {"is_favorite", "'yes'"},
      {"is_favorite", "1.0"},
      {"is_hidden", "1"},
      {"transcript_only", "x'01'"},
      {"captured_at", fmt::format("{}.5", kMar4 + 7200)},
      {"albums", "2.5"},
      {"people", "x'41'"},
      {"life_domains", "'Career, Health'"},
      {"media_type", "CAST(x'c3' AS TEXT)"},
      {"locality", "'Quay'"},
      {"file_path", "x'2f76'"},
      {"file_path", "NULL"},
  };
  add_rows("file_path, item_type, captured_at, status", "'/v/n{0}.md', 'photo', {1}, 'done'", twists);

  auto db = Connection::open_read_only(db_path);
  ASSERT_TRUE(db) << db.error().display();
  std::vector<DayCapture> lean;
  Result<std::vector<TimelineItem>> full;
  const auto lean_warnings = warnings_of([&] { ASSERT_TRUE(read_day_captures(*db, day_, lean)); });
  const auto full_warnings = warnings_of([&] {
    full = get_items(*db, 0, std::numeric_limits<std::uint32_t>::max(), std::nullopt, "2024-03-04", "2024-03-04",
                     std::nullopt);
  });
  ASSERT_TRUE(full) << full.error().display();
  std::vector<DayCapture> expected;
  for (const TimelineItem& item : *full) {
    expected.push_back({item.type, item.timestamp, item.file_path.value_or("?"), item.caption, item.transcription});
  }
  EXPECT_EQ(lean, expected);
  EXPECT_EQ(lean_warnings, full_warnings);
  // Both kept and refused rows are among the cases.
  EXPECT_EQ(lean.size() + lean_warnings.size(), twists.size() - 1);  // the time entry is no capture
  EXPECT_GE(lean_warnings.size(), 10u);
  EXPECT_EQ(lean.front().timestamp, (kMar4 + 7200) * 1000 + 500);

  // Bounds of another shape take their own statement text, get_items' too.
  add_item({{"file_path", std::string("/v/later.md")},
            {"item_type", std::string("video")},
            {"captured_at", kMar4 + 5 * 86400},
            {"status", std::string("done")}});
  std::vector<DayCapture> onward;
  ASSERT_TRUE(read_day_captures(*db, day_bounds(std::string("2024-03-04"), std::nullopt), onward));
  auto full_onward = get_items(*db, 0, std::numeric_limits<std::uint32_t>::max(), std::nullopt, "2024-03-04",
                               std::nullopt, std::nullopt);
  ASSERT_TRUE(full_onward);
  ASSERT_EQ(onward.size(), full_onward->size());
  EXPECT_EQ(onward.size(), lean.size() + 1);
  EXPECT_EQ(onward.front().file_path, "/v/later.md");
}

TEST_F(DayRowsTest, TimeEntriesAreTheRowsOfTheRangeWithTheirRecordedHours) {
  const std::vector<Twist> twists = {
      {"time_hours", "1.25"},        {"time_hours", "2"},       {"time_hours", "NULL"},
      {"time_hours", "'x'"},         {"time_log_name", "NULL"}, {"time_log_name", "x'41'"},
      {"time_client", "x'35'"},      {"time_text", "'Notes'"},  {"captured_at", fmt::format("{}.25", kMar4 + 7200)},
      {"item_type", "'breadcrumb'"}, {"file_path", "NULL"},
  };
  add_rows("file_path, item_type, captured_at, status, time_log_name",
           "'/p/log/data.json#entry-{0}', 'time_entry', {1}, 'done', 'Work'", twists);

  auto db = Connection::open_read_only(db_path);
  ASSERT_TRUE(db) << db.error().display();
  std::vector<DayTimeEntry> lean;
  Result<std::vector<TimelineItem>> full;
  const auto lean_warnings = warnings_of([&] { ASSERT_TRUE(read_day_time_entries(*db, day_, lean)); });
  const auto full_warnings =
      warnings_of([&] { full = time_entries_in_range(*db, std::string("2024-03-04"), std::string("2024-03-04")); });
  ASSERT_TRUE(full) << full.error().display();
  auto hours_of = db->prepare("SELECT time_hours FROM registry_items WHERE file_path = ?1");
  ASSERT_TRUE(hours_of);
  std::vector<DayTimeEntry> expected;
  for (const TimelineItem& item : *full) {
    hours_of->reset();
    ASSERT_TRUE(hours_of->bind(1, *item.file_path));
    ASSERT_TRUE(hours_of->step().value_or(false));
    auto hours = hours_of->optional_real(0);
    ASSERT_TRUE(hours);
    expected.push_back({item.timestamp, *item.file_path, item.title, *hours});
  }
  EXPECT_EQ(lean, expected);
  EXPECT_EQ(lean_warnings, full_warnings);
  EXPECT_EQ(lean.size() + lean_warnings.size(), twists.size() - 1);  // the breadcrumb is no time entry
  EXPECT_EQ(lean_warnings.size(), 4u) << ::testing::PrintToString(lean_warnings);
}

// A day whose rows cannot be read fails, where the timeline's range reading
// of time entries only logs a failed step.
TEST_F(DayRowsTest, AStatementTheIndexRefusesFailsTheRead) {
  auto db = Connection::open(db_path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->execute("ALTER TABLE registry_items RENAME TO kept_items; "
                  "CREATE VIEW registry_items AS SELECT file_path, item_type, "
                  "abs(-9223372036854775807 - 1) AS captured_at, status, time_client, time_project, "
                  "time_category, time_hours, time_text, time_log_name, visual_status, audio_status, "
                  "photo_uuid, media_type, is_favorite, is_hidden, caption, transcription, voice_source, "
                  "identity_id, source_file, source_file_xxhash, life_domains, transcript_only, people, "
                  "location_name, locality, albums FROM kept_items"));
  exec(
      fmt::format("INSERT INTO kept_items (file_path, item_type, captured_at, status) VALUES ('/v/a.md', 'photo', "
                  "{}, 'done'), ('/p/d.json#entry-0', 'time_entry', {}, 'done')",
                  kMar4 + 60, kMar4 + 120));
  std::vector<DayCapture> captures;
  std::vector<DayTimeEntry> entries;
  // Every row's capture time overflows while stepping.
  EXPECT_FALSE(read_day_captures(*db, day_, captures));
  EXPECT_FALSE(read_day_time_entries(*db, day_, entries));
  ASSERT_TRUE(db->execute("DROP VIEW registry_items"));
  EXPECT_FALSE(read_day_captures(*db, day_, captures));
  EXPECT_FALSE(read_day_time_entries(*db, day_, entries));
  EXPECT_TRUE(captures.empty());
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace qm::index
