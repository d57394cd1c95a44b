#include "core-lib/services/timeline_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/testing/scoped_env.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using index::testing::LogCapture;

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(TimelineSessions, DataFilesBecomeSessionsThatEndAtTheirTimestamp) {
  qm::testing::TempDir dir;
  const fs::path parsed = dir / "Notes" / "parsed-time-logs";
  write(parsed / "work" / "data.json",
        R"({"entries": [
          {"gmtTimestamp": "2024-03-05 10:30", "hours": 1.5},
          {"gmtTimestamp": "2024-03-05T10:30:00", "hours": 1.5, "comment": "notes", "date": "2024-03-04"},
          {"gmtTimestamp": "2024-03-05 10:30:00.250", "hours": 0.999, "category": ".::.::Rovu / Website / Design"},
          {"gmtTimestamp": "2024-03-06 00:30", "hours": 1, "category": "Rovu", "client": "A"},
          {"gmtTimestamp": "2024-03-05 00:30", "hours": 1, "client": "A", "project": "B"},
          {"gmtTimestamp": "2024-03-05 00:30", "hours": 0},
          {"hours": 2},
          {"gmtTimestamp": "2024-03-05T10:30", "hours": 2},
          {"gmtTimestamp": "2024-03-05 10:30", "hours": 1e300}
        ]})");
  write(parsed / "data" / "data.json", R"({"entries": [{"gmtTimestamp": "2024-03-05 10:30", "hours": 1}]})");
  write(parsed / "broken" / "data.json", "{");
  const auto service = TimelineService::without_index(dir / "Registry", dir / "Notes");

  const auto all = service.get_time_session_items(std::nullopt, std::nullopt);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].id, "time-entry-data-0");
  EXPECT_EQ(all[0].title, "work");
  EXPECT_EQ(all[0].date, "2024-03-05");
  EXPECT_EQ(all[0].timestamp, 1709629200000);  // 2024-03-05 09:00 UTC
  EXPECT_EQ(all[0].description, "09:00 \u00b7 1h30m");
  EXPECT_FALSE(all[0].detected_origin);
  EXPECT_EQ(all[1].description, "09:00 \u00b7 1h30m \u00b7 notes");
  EXPECT_EQ(all[1].date, "2024-03-04");
  EXPECT_EQ(all[2].description, "09:31 \u00b7 1h");  // 59 whole minutes back, 59.94 shown as an hour
  EXPECT_EQ(all[2].detected_origin, "Rovu / Website");
  EXPECT_EQ(all[3].id, "time-entry-data-3");
  EXPECT_EQ(all[3].detected_origin, "Rovu");
  EXPECT_EQ(all[4].detected_origin, "A / B");
  EXPECT_EQ(service.count_time_entries(), 8u);  // every positive hours entry of readable files

  // The range looks at the start: 2024-03-06 00:30 minus an hour is the 5th.
  const auto fifth = service.get_time_session_items("2024-03-05", "2024-03-05");
  std::vector<std::string> ids;
  for (const auto& i : fifth) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"time-entry-data-0", "time-entry-data-1", "time-entry-data-2",
                                           "time-entry-data-3"}));
  EXPECT_EQ(service.get_time_session_items("2024-03-05", std::nullopt).size(), 5u);
  EXPECT_TRUE(service.get_breadcrumb_items(std::nullopt, std::nullopt).empty());
  EXPECT_EQ(service.count_breadcrumbs(), 0u);

  const auto bare = TimelineService::without_index(dir / "none", dir / "none");
  EXPECT_EQ(bare.count_time_entries(), 0u);
  EXPECT_TRUE(bare.get_time_session_items(std::nullopt, std::nullopt).empty());
}

TEST(TimelineSessions, TheDataFileSearchFollowsNoLinks) {
  qm::testing::TempDir dir;
  write(dir / "p" / "a" / "data.json", "{}");
  fs::create_directory_symlink(dir.path() / "p", dir.path() / "p" / "a" / "loop");
  std::vector<fs::path> files;
  find_data_json_files(dir / "p", files);
  EXPECT_EQ(files, std::vector<fs::path>{dir / "p" / "a" / "data.json"});
}

TEST(TimelineAccess, UuidCacheAndVoiceMemoChecks) {
  qm::testing::TempDir dir;
  write(dir / "c.json", R"({"updated_at": "x", "uuids": ["ABC-123"], "other": 1})");
  write(dir / "bad.json", R"({"uuids": ["ABC-123"]})");
  write(dir / "trailing.json", R"({"updated_at": "x", "uuids": []} x)");
  auto cache = read_photokit_uuid_cache(dir / "c.json");
  ASSERT_TRUE(cache) << cache.error().display();
  EXPECT_TRUE(cache->contains("ABC-123/L0/001"));
  EXPECT_FALSE(cache->contains("ABC"));
  EXPECT_FALSE(read_photokit_uuid_cache(dir / "bad.json"));
  EXPECT_FALSE(read_photokit_uuid_cache(dir / "trailing.json"));
  EXPECT_FALSE(load_photokit_uuid_cache_from(dir / "missing.json").uuid_cache);

  const AccessibilityContext none;
  const std::string missing = (dir / "gone.m4a").string();
  EXPECT_FALSE(voice_memo_is_accessible(none, missing, VoiceSourceKind::app_recorded));
  EXPECT_TRUE(voice_memo_is_accessible(none, missing, VoiceSourceKind::apple_voice_memos));
  EXPECT_TRUE(voice_memo_is_accessible(none, missing, std::nullopt));
  EXPECT_TRUE(voice_memo_is_accessible(none, (dir / "c.json").string(), VoiceSourceKind::cli_imported));
  EXPECT_EQ(voice_source_kind("CliImported"), VoiceSourceKind::cli_imported);
  EXPECT_EQ(voice_source_kind("cli_imported"), std::nullopt);
}

constexpr std::int64_t kMar5 = 1709596800;  // 2024-03-05 00:00 UTC

class TimelineDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  void row(std::string_view values) {
    idx_.exec(fmt::format(
        "INSERT INTO registry_items (file_path, item_type, captured_at, status, visual_status, audio_status, "
        "is_hidden, voice_source, source_file, caption, time_hours, time_log_name) VALUES ({})",
        values));
  }
  std::string reg(std::string_view rel) { return (idx_.registry / rel).string(); }
  TimelineService service() { return TimelineService(idx_.registry, idx_.dir / "Notes", idx_.index); }
  qm::testing::ScopedEnv env_;
  index::testing::TempIndex idx_;
};

TEST_F(TimelineDataTest, TheExportHoldsTheIndexMediaAndTheSessionsOfTheirDays) {
  row(fmt::format("'{}', 'photo', {}, 'done', 'done', NULL, 0, NULL, NULL, 'Sea', NULL, NULL", reg("a/IMG_1.md"),
                  kMar5 + 3600));
  row(fmt::format("'{}', 'photo', {}, 'pending', 'failed', NULL, 1, NULL, NULL, NULL, NULL, NULL", reg("a/IMG_2.md"),
                  kMar5 + 3600));
  row(fmt::format("'{}', 'video', {}, 'pending', NULL, 'failed', 0, NULL, NULL, NULL, NULL, NULL", reg("a/MOV.md"),
                  kMar5 - 86400));
  row(
      fmt::format("'{}', 'voice_memo', {}, 'pending', NULL, NULL, 0, 'AppRecorded', '/nowhere/x.m4a', NULL, NULL, "
                  "NULL",
                  reg("voice/v1.md"), kMar5 + 7200));
  row(fmt::format("'{}', 'voice_memo', {}, 'pending', NULL, NULL, 0, 'CliImported', NULL, NULL, NULL, NULL",
                  reg("voice/v2.md"), kMar5 + 7300));
  row(
      fmt::format("'/p/work/data.json#entry-0', 'time_entry', {}, 'done', NULL, NULL, NULL, NULL, NULL, NULL, 2.0, "
                  "'work'",
                  kMar5 + 36000));
  row(
      fmt::format("'/p/work/data.json#entry-1', 'time_entry', {}, 'done', NULL, NULL, NULL, NULL, NULL, NULL, 2.0, "
                  "'work'",
                  kMar5 + 5 * 86400));
  row(fmt::format("'/odd.md', 'note', {}, 'done', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", kMar5));
  row(fmt::format("'/odd2.md', 'other', {}, 'done', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", kMar5));

  LogCapture log;
  TimelineService service(idx_.registry, idx_.dir / "Notes", idx_.index);
  const TimelineData data = get_timeline_data(service, export_progress_query(false), AccessibilityContext{});
  std::vector<std::string> order;
  for (const auto& i : data.items) order.push_back(i.type + "@" + std::to_string(i.timestamp / 1000 - kMar5));
  EXPECT_EQ(order, (std::vector<std::string>{"time_entry@36000", "voice_memo@7300", "voice_memo@7200", "photo@3600",
                                             "photo@3600", "video@-86400"}));
  EXPECT_EQ(data.total_count, 5u);
  const TimelineStats& s = data.stats;
  EXPECT_EQ(s.photos_total, 2u);  // from the year bands
  EXPECT_EQ(s.photos_processed, 1u);
  EXPECT_EQ(s.photos_failed, 1u);
  EXPECT_EQ(s.videos_failed, 1u);
  EXPECT_EQ(s.videos_pending, 0u);
  EXPECT_EQ(s.voice_memos_total, 2u);
  EXPECT_EQ(s.app_recorded_total, 1u);
  EXPECT_EQ(s.app_recorded_pending, 0u);  // its recording is gone: counted in the total alone
  EXPECT_EQ(s.apple_voice_memos_total, 1u);
  EXPECT_EQ(s.apple_voice_memos_pending, 1u);
  EXPECT_EQ(s.time_sessions_total, 2u);
  EXPECT_EQ(s.unreviewed_count, 5u);
  EXPECT_EQ(s.year_bands.size(), 1u);
  EXPECT_EQ(log.count("Unexpected item_type '"), 1);
  EXPECT_EQ(log.count("Found 2 items with unexpected types"), 1);

  // Null for the early optional keys, nothing for the later ones.
  const std::string json = codec::to_json_text(data, json::Layout::pretty);
  EXPECT_TRUE(json.starts_with("{\n  \"items\": [\n")) << json.substr(0, 40);
  EXPECT_TRUE(json.ends_with("}")) << json.substr(json.size() - 20);
  EXPECT_NE(json.find("\"caption\": null"), std::string::npos);
  EXPECT_EQ(json.find("\"review_status\": null"), std::string::npos);
  EXPECT_NE(json.find("\"currently_processing_month\""), std::string::npos);

  TimelineQuery hidden_out = export_progress_query(false);
  hidden_out.include_hidden = false;
  hidden_out.include_year_bands = false;
  hidden_out.limit = 0;
  const TimelineData paged = get_timeline_data(service, hidden_out, AccessibilityContext{});
  EXPECT_TRUE(paged.items.empty());
  EXPECT_EQ(paged.total_count, 4u);
  EXPECT_EQ(paged.stats.photos_total, 1u);
  EXPECT_TRUE(paged.stats.year_bands.empty());

  TimelineQuery sessions;
  sessions.asset_type = "time_entry";
  sessions.offset = 1;
  const TimelineData view = get_timeline_data(service, sessions, AccessibilityContext{});
  EXPECT_EQ(view.total_count, 2u);
  ASSERT_EQ(view.items.size(), 1u);
  EXPECT_EQ(view.items[0].timestamp, (kMar5 + 36000) * 1000);
}

// The report counts every item but reads whole only those it returns: they
// are the items the item query reads, in its order (items of one capture time
// included), whatever the day range and page, with or without a page limit.
// An item whose whole row is refused is counted and not returned.
TEST_F(TimelineDataTest, ThePageHoldsTheWholeItemsOfTheItemQueryInItsOrder) {
  const char* kinds[] = {"photo", "video", "voice_memo"};
  for (int i = 0; i < 60; ++i) {
    // Three years, items two by two of one capture time.
    const std::int64_t at = kMar5 - 400 * 86400 + (i / 2) * 25 * 86400;
    idx_.exec(fmt::format(
        "INSERT INTO registry_items (file_path, item_type, captured_at, status, photo_uuid, caption, people, "
        "albums, is_hidden) VALUES ('{}', '{}', {}, '{}', 'U{}', 'Caption {}', 'Ana, Ben', 'Trips,', {})",
        reg(fmt::format("a/{:02}.md", i)), kinds[i % 3], at, i % 4 ? "done" : "pending", i, i, i % 7 == 0));
  }
  // A caption of the wrong storage class (a blob): the whole item is refused, its facts are not.
  idx_.exec(
      fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at, status, caption) VALUES "
                  "('{}', 'photo', {}, 'done', X'07')",
                  reg("a/refused.md"), kMar5));
  auto rows = index::get_items(*idx_.index, 0, 1000, std::nullopt, "2024-01-01", "2024-12-31", std::nullopt);
  ASSERT_TRUE(rows);
  // Of one capture time, photos and videos come before voice memos.
  auto all = std::make_optional<std::vector<TimelineItem>>();
  for (bool voice : {false, true}) {
    for (const TimelineItem& i : *rows) {
      if ((i.type == "voice_memo") == voice) all->push_back(i);
    }
  }
  std::stable_sort(all->begin(), all->end(), [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
  ASSERT_GT(all->size(), 12u);
  using Page = std::pair<std::uint64_t, std::optional<std::uint64_t>>;
  for (auto [offset, limit] : {Page{0, 1000}, Page{3, 7}, Page{1000, 5}, Page{0, std::nullopt}}) {
    TimelineQuery q = export_progress_query(false);
    q.include_time_entries = false;
    q.date_start = "2024-01-01";
    q.date_end = "2024-12-31";
    q.offset = offset;
    q.limit = limit;
    const TimelineData data = get_timeline_data(service(), q, AccessibilityContext{});
    const std::size_t from = limit ? std::min<std::size_t>(offset, all->size()) : 0;
    const std::size_t to = limit ? std::min<std::size_t>(from + *limit, all->size()) : all->size();
    const std::vector<TimelineItem> expected(all->begin() + static_cast<std::ptrdiff_t>(from),
                                             all->begin() + static_cast<std::ptrdiff_t>(to));
    EXPECT_EQ(data.total_count, all->size() + 1);
    ASSERT_EQ(data.items.size(), expected.size()) << offset;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(data.items[i], expected[i]) << expected[i].id;
    // Counted over every year, shown for one.
    EXPECT_EQ(data.stats.voice_memos_total, 20u);
  }
}

}  // namespace
}  // namespace qm::services
