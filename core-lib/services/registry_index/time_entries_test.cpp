#include "core-lib/services/registry_index/time_entries.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;
using testing::ScopedTimeZone;

constexpr std::string_view kThreeEntries = R"({
  "metadata": {"itemType": "time_entry"},
  "entries": [
    {"ts": 1741600800, "hours": 1.5, "text": "site work", "client": "", "project": "Site", "category": ""},
    {"ts": 1741564800, "hours": 2, "text": "meeting", "client": "Rovu", "project": "Plan", "category": "Ops"},
    {"text": "no time", "client": "Rovu"}
  ]
})";

class TimeEntries : public QueryFixture {
 protected:
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    auto db = index->lock();
    auto stmt = db->prepare("SELECT file_path FROM registry_items ORDER BY file_path");
    EXPECT_TRUE(stmt);
    while (stmt && stmt->step().value_or(false)) out.push_back(stmt->text(0).value_or("?"));
    return out;
  }
};

TEST_F(TimeEntries, ReplacingADataFileRewritesOnlyItsRows) {
  auto work = dir.write("parsed-time-logs/work/data.json", kThreeEntries);
  auto n = replace_time_entries(*index, work);
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 3u);
  std::string w = work.string();
  EXPECT_EQ(keys(), (std::vector<std::string>{w + "#entry-0", w + "#entry-1", w + "#entry-2"}));

  // Neighbours whose names differ in one character or in letter case, and
  // names that a LIKE pattern would treat as wildcards, keep their rows.
  for (std::string_view other : {"parsed-time-logs/Work/data.json", "parsed-time-logs/wor_/data.json",
                                 "parsed-time-logs/w%/data.json", "parsed-time-logs/work2/data.json"}) {
    auto path = dir.write(other, kThreeEntries);
    ASSERT_TRUE(replace_time_entries(*index, path));
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM registry_items"), 15);

  auto shrunk = dir.write("parsed-time-logs/work/data.json",
                          R"({"metadata": {"itemType": "time_entry"}, "entries": [{"ts": 5}, {"ts": 6}]})");
  auto again = replace_time_entries(*index, shrunk);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(*again, 2u);
  std::vector<std::string> work_keys;
  for (auto& key : keys()) {
    if (key.starts_with(w + "#")) work_keys.push_back(key);
  }
  EXPECT_EQ(work_keys, (std::vector<std::string>{w + "#entry-0", w + "#entry-1"}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM registry_items"), 14);

  dir.write("parsed-time-logs/work/data.json", R"({"metadata": {"itemType": "time_entry"}})");
  auto emptied = replace_time_entries(*index, work);
  ASSERT_TRUE(emptied);
  EXPECT_EQ(*emptied, 0u);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM registry_items"), 12);
}

TEST_F(TimeEntries, AFileThatIsNotJsonLeavesItsRows) {
  auto path = dir.write("parsed-time-logs/work/data.json", kThreeEntries);
  ASSERT_TRUE(replace_time_entries(*index, path));
  dir.write("parsed-time-logs/work/data.json", "{not json");
  EXPECT_FALSE(replace_time_entries(*index, path));
  EXPECT_FALSE(replace_time_entries(*index, dir / "parsed-time-logs/missing/data.json"));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM registry_items"), 3);
}

TEST_F(TimeEntries, RowsCarryTheEntryValues) {
  auto path = dir.write("parsed-time-logs/work/data.json", kThreeEntries);
  ASSERT_TRUE(replace_time_entries(*index, path));
  auto db = index->lock();
  auto stmt = db->prepare(
      "SELECT item_type, captured_at, status, time_client, time_project, time_category, time_hours, time_text, "
      "time_log_name FROM registry_items ORDER BY file_path");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->text(0).value_or(""), "time_entry");
  EXPECT_EQ(stmt->optional_integer(1).value_or(std::nullopt), 1741600800);
  EXPECT_EQ(stmt->text(2).value_or(""), "done");
  EXPECT_EQ(stmt->text(3).value_or("?"), "");
  EXPECT_EQ(stmt->text(4).value_or(""), "Site");
  EXPECT_EQ(stmt->real(6).value_or(0), 1.5);
  EXPECT_EQ(stmt->text(7).value_or(""), "site work");
  EXPECT_EQ(stmt->text(8).value_or(""), "work");
  ASSERT_TRUE(stmt->step().value_or(false));
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_EQ(stmt->optional_integer(1).value_or(0), std::nullopt);
  EXPECT_EQ(stmt->real(6).value_or(-1), 0.0);  // hours missing
  EXPECT_EQ(stmt->text(5).value_or("?"), "");  // category missing
}

TEST_F(TimeEntries, BreadcrumbsAndOtherItemTypes) {
  auto crumbs = dir.write("parsed-time-logs/git/data.json", R"({
    "metadata": {"itemType": "breadcrumb"},
    "entries": [{"ts": 100, "hours": 0.5, "text": "commit", "source": "git", "source_detail": "repo"}]})");
  auto health = dir.write("parsed-time-logs/health/data.json",
                          R"({"metadata": {"itemType": "health"}, "entries": [{"ts": 100}]})");
  ASSERT_TRUE(replace_time_entries(*index, crumbs));
  ASSERT_TRUE(replace_time_entries(*index, health));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM registry_items WHERE item_type = 'breadcrumb' AND time_client = 'git' "
                      "AND time_project = 'repo' AND time_category = ''"),
            1);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM registry_items WHERE item_type = 'health'"), 1);
  auto counted = count_time_entry_rows(*index);
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 0);

  // The rebuild's reader knows only the two kinds.
  auto entries = read_time_log_data_file(health);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].item_type, "time_entry");
  EXPECT_EQ(read_time_log_data_file(crumbs)[0].item_type, "breadcrumb");
}

TEST_F(TimeEntries, RangeQueryBuildsTimelineItems) {
  ScopedTimeZone zone("Europe/Brussels");  // UTC+1 on 10 March 2025
  auto path = dir.write("parsed-time-logs/work/data.json", R"({
    "metadata": {"itemType": "time_entry"},
    "entries": [
      {"ts": 1741561200, "hours": 1.5, "text": "first second", "client": "", "project": "Site", "category": ""},
      {"ts": 1741647599, "text": "last second", "client": "Rovu"},
      {"ts": 1741647600, "hours": 1, "client": "next day"},
      {"text": "undated"}
    ]})");
  ASSERT_TRUE(replace_time_entries(*index, path));

  auto day = time_entries_in_range(*index, std::string("2025-03-10"), std::string("2025-03-10"));
  ASSERT_TRUE(day) << day.error().display();
  ASSERT_EQ(day->size(), 2u);
  const TimelineItem& last = (*day)[0];
  EXPECT_EQ(last.id, "time-entry-work-entry-1");
  EXPECT_EQ(last.description, "Rovu / 0.00h");
  EXPECT_EQ(last.transcription, "last second");
  const TimelineItem& first = (*day)[1];
  EXPECT_EQ(first.type, "time_entry");
  EXPECT_EQ(first.title, "work");
  EXPECT_EQ(first.date, "2025-03-10");
  EXPECT_EQ(first.timestamp, 1741561200000);
  EXPECT_EQ(first.description, "Site / 1.50h");
  EXPECT_EQ(first.status, "done");
  EXPECT_TRUE(first.processed);
  EXPECT_EQ(first.life_domains, (std::vector<std::string>{"Career"}));
  EXPECT_EQ(first.file_path, path.string() + "#entry-0");

  auto open = time_entries_in_range(*index, std::string("2025-03-10"), std::string("2025-13-01"));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->size(), 3u);
  auto all = time_entries_in_range(*index, std::nullopt, std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ(all->back().date, "unknown");
  EXPECT_EQ(all->back().timestamp, 0);
  auto counted = count_time_entry_rows(*index);
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 4);
}

TEST_F(TimeEntries, RebuildInsertsEveryDataFileInOneGo) {
  dir.write("parsed-time-logs/work/data.json", kThreeEntries);
  dir.write("parsed-time-logs/nested/deeper/data.json",
            R"({"metadata": {"itemType": "breadcrumb"}, "entries": [{"ts": 7, "source": "git"}]})");
  dir.write("parsed-time-logs/broken/data.json", "nope");
  dir.write("parsed-time-logs/work/other.json", kThreeEntries);
  {
    auto db = index->lock();
    ASSERT_TRUE(db->execute(create_item_table_sql(ItemTable::shadow)));
  }
  std::vector<std::pair<std::uint32_t, std::string>> reports;
  auto db = index->lock();
  auto n = insert_time_log_entries(*db, dir / "parsed-time-logs",
                                   [&](std::uint32_t p, std::string_view m) { reports.emplace_back(p, m); });
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM registry_items_new").value_or(-1), 4);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM registry_items_new WHERE file_mtime = 0 AND captured_at IS NULL")
                .value_or(-1),
            1);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM registry_items_new WHERE item_type = 'breadcrumb' AND "
                          "time_log_name = 'deeper' AND file_mtime = 7")
                .value_or(-1),
            1);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports.front(), (std::pair<std::uint32_t, std::string>{75, "Indexing time entries... 1/4"}));
  EXPECT_EQ(reports.back(), (std::pair<std::uint32_t, std::string>{93, "Indexing time entries... 4/4"}));
}

TEST_F(TimeEntries, RebuildPassWithoutTheShadowTableFailsAndLeavesNoTransactionOpen) {
  dir.write("parsed-time-logs/work/data.json", kThreeEntries);
  auto db = index->lock();
  auto n = insert_time_log_entries(*db, dir / "parsed-time-logs", no_progress());
  EXPECT_FALSE(n);
  EXPECT_TRUE(db->autocommit());
}

}  // namespace
}  // namespace qm::index
