#include "core-lib/services/registry_index/timeline_queries.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>

#include "codec/codec.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/registry_index/timeline_rows.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;
using testing::ScopedTimeZone;

std::vector<std::string> ids(const std::vector<TimelineItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

std::vector<std::string> paths(const std::vector<TimelineItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.file_path.value_or("?"));
  return out;
}

TEST(TimelineItemId, FollowsTheItemKind) {
  struct Case {
    std::string_view type, path;
    std::optional<std::string> uuid;
    std::string_view id;
  } cases[] = {
      {"voice_memo", "/v/Media/voice/2024-05-01 10.15.m4a", std::nullopt, "voice-memo-2024-05-01 10.15"},
      {"voice_memo", "C:\\v\\memo.final.md", std::nullopt, "voice-memo-memo.final"},
      {"voice_memo", "/v/.hidden", std::nullopt, "voice-memo-.hidden"},
      {"voice_memo", "/", std::nullopt, "voice-memo-unknown"},
      {"time_entry", "time-logs/2024-05.md#entry-3", std::nullopt, "time-entry-2024-05-entry-3"},
      {"time_entry", "no-hash.md", std::nullopt, "time-entry-no-hash-no-hash.md"},
      {"photo", "/v/p.md", std::string("ABC"), "photo-ABC"},
      {"photo", "/v/p.md", std::nullopt, "photo-unknown"},
      {"video", "/v/p.md", std::nullopt, "video-unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeline_item_id(c.type, c.path, c.uuid), c.id) << c.path;
  }
  EXPECT_EQ(timeline_item_title("photo"), "Photo");
  EXPECT_EQ(timeline_item_title("voice_memo"), "Voice Memo");
  EXPECT_EQ(timeline_item_title("time_entry"), "Time Entry");
  EXPECT_EQ(timeline_item_title("document"), "Item");
}

TEST(TimelineList, SplitsTrimsAndKeepsEmptyPieces) {
  EXPECT_EQ(timeline_list(std::string("work, health")), (std::vector<std::string>{"work", "health"}));
  EXPECT_EQ(timeline_list(std::string("a,,b")), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(timeline_list(std::string("")), std::nullopt);
  EXPECT_EQ(timeline_list(std::nullopt), std::nullopt);
}

TEST(ParseDay, AcceptsRealCalendarDaysOnly) {
  EXPECT_TRUE(parse_day("2024-05-01"));
  EXPECT_TRUE(parse_day("2024-5-1"));
  EXPECT_TRUE(parse_day("2024-02-29"));
  for (std::string_view bad : {"yesterday", "2024-13-01", "2023-02-29", "2024-05-01x", "2024-05", "", "2024-005-01"}) {
    EXPECT_FALSE(parse_day(bad)) << bad;
  }
}

// Instants in UTC, from the common four-digit years to the widest ones and
// past them; appended to a text, the same texts after what it held.
TEST(UtcInstantText, EveryYearWidthAndTheRangesEnd) {
  const std::pair<std::int64_t, std::optional<std::string_view>> cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1714551300, "2024-05-01T08:15:00+00:00"},
      {-1, "1969-12-31T23:59:59+00:00"},
      {-62167219200, "0000-01-01T00:00:00+00:00"},
      {-62167219201, "-0001-12-31T23:59:59+00:00"},
      {253402300799, "9999-12-31T23:59:59+00:00"},
      {253402300800, "+10000-01-01T00:00:00+00:00"},
      {8210266876799, "+262142-12-31T23:59:59+00:00"},
      {8210266876800, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
  };
  for (const auto& [secs, text] : cases) {
    EXPECT_EQ(utc_rfc3339(secs), text) << secs;
    std::string out = "at ";
    EXPECT_EQ(append_utc_rfc3339(out, secs), text.has_value()) << secs;
    EXPECT_EQ(out, text ? "at " + std::string(*text) : "at ") << secs;
  }
}

TEST(TimelineItemJson, EarlyFieldsWriteNullLaterOnesAreLeftOut) {
  TimelineItem item;
  item.id = "photo-unknown";
  item.type = "photo";
  item.date = "unknown";
  item.title = "Photo";
  item.status = "pending";
  item.people = std::vector<std::string>{"Bo"};
  EXPECT_EQ(codec::to_json_text(item),
            R"({"id":"photo-unknown","type":"photo","date":"unknown","timestamp":0,"title":"Photo",)"
            R"("description":null,"transcription":null,"file_path":null,"processed":false,"status":"pending",)"
            R"("photo_uuid":null,"caption":null,"caption_error":null,"transcription_error":null,)"
            R"("media_type":null,"visual_status":null,"audio_status":null,"is_from_current_identity":true,)"
            R"("is_accessible":true,"people":["Bo"]})");
}

class TimelineQueries : public QueryFixture {
 protected:
  void photo(std::string path, std::optional<std::int64_t> captured, std::string status = "done") {
    testing::Row row{{"file_path", path}, {"item_type", std::string("photo")}, {"status", status}};
    if (captured) row.push_back({"captured_at", *captured});
    add_item(row);
  }
};

TEST_F(TimelineQueries, ListsNewestFirstWithoutTimeEntriesOrBreadcrumbs) {
  photo("/v/old.md", 1000);
  photo("/v/undated.md", std::nullopt);
  photo("/v/new.md", 3000);
  add_item({{"file_path", std::string("/v/memo.md")},
            {"item_type", std::string("voice_memo")},
            {"status", std::string("pending")},
            {"captured_at", std::int64_t{2000}}});
  add_item({{"file_path", std::string("/t/data.json#entry-0")},
            {"item_type", std::string("time_entry")},
            {"status", std::string("done")},
            {"captured_at", std::int64_t{5000}}});
  add_item({{"file_path", std::string("/b/data.json#entry-0")},
            {"item_type", std::string("breadcrumb")},
            {"status", std::string("done")},
            {"captured_at", std::int64_t{5000}}});

  auto all = get_items(*index, 0, 4294967295u, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_EQ(paths(*all), (std::vector<std::string>{"/v/new.md", "/v/memo.md", "/v/old.md", "/v/undated.md"}));

  auto entries = get_items(*index, 0, 100, std::string("time_entry"), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());

  auto photos_done = get_items(*index, 0, 100, std::string("photo"), std::nullopt, std::nullopt, std::string("done"));
  ASSERT_TRUE(photos_done);
  EXPECT_EQ(paths(*photos_done), (std::vector<std::string>{"/v/new.md", "/v/old.md", "/v/undated.md"}));

  auto pending = get_items(*index, 0, 100, std::nullopt, std::nullopt, std::nullopt, std::string("pending"));
  ASSERT_TRUE(pending);
  EXPECT_EQ(paths(*pending), (std::vector<std::string>{"/v/memo.md"}));

  auto page = get_items(*index, 1, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page);
  EXPECT_EQ(paths(*page), (std::vector<std::string>{"/v/old.md", "/v/undated.md"}));
  auto none = get_items(*index, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(TimelineQueries, DaysAreLocalAndHalfOpen) {
  ScopedTimeZone zone("America/New_York");              // UTC-4 in May
  const std::int64_t may1_local_midnight = 1714536000;  // 2024-05-01T04:00:00Z
  const std::int64_t may2_local_midnight = may1_local_midnight + 86400;
  photo("/v/first-second.md", may1_local_midnight);
  photo("/v/late-evening.md", may1_local_midnight + 23 * 3600 + 1800);  // 23:30 local, 03:30Z on 2 May
  photo("/v/next-day.md", may2_local_midnight);
  photo("/v/day-before.md", may1_local_midnight - 1);
  photo("/v/undated.md", std::nullopt);

  auto day =
      get_items(*index, 0, 100, std::nullopt, std::string("2024-05-01"), std::string("2024-05-01"), std::nullopt);
  ASSERT_TRUE(day) << day.error().display();
  EXPECT_EQ(paths(*day), (std::vector<std::string>{"/v/late-evening.md", "/v/first-second.md"}));
  EXPECT_EQ((*day)[0].date, "2024-05-01");
  EXPECT_EQ((*day)[0].timestamp, (may1_local_midnight + 23 * 3600 + 1800) * 1000);

  auto reversed =
      get_items(*index, 0, 100, std::nullopt, std::string("2024-05-02"), std::string("2024-05-01"), std::nullopt);
  ASSERT_TRUE(reversed);
  EXPECT_TRUE(reversed->empty());

  // A date that does not parse adds no bound: only the start bound holds here.
  auto open_end =
      get_items(*index, 0, 100, std::nullopt, std::string("2024-05-02"), std::string("2024-13-01"), std::nullopt);
  ASSERT_TRUE(open_end);
  EXPECT_EQ(paths(*open_end), (std::vector<std::string>{"/v/next-day.md"}));
  auto unbounded = get_items(*index, 0, 100, std::nullopt, std::string("yesterday"), std::nullopt, std::nullopt);
  ASSERT_TRUE(unbounded);
  EXPECT_EQ(unbounded->size(), 5u);
  EXPECT_EQ(unbounded->back().date, "unknown");
  EXPECT_EQ(unbounded->back().timestamp, 0);
}

// Day bounds across daylight-saving changes: a local midnight that does not
// exist still bounds its day, and a 25-hour day keeps its last hour.
TEST_F(TimelineQueries, DaysAcrossDaylightSavingChanges) {
  {
    ScopedTimeZone zone("America/Sao_Paulo");      // 2018-11-04 00:00 did not exist: clocks went to 01:00 (-02)
    photo("/v/sp-first-hour.md", 1541300400);      // 2018-11-04T03:00:00Z, 01:00 local
    photo("/v/sp-evening-before.md", 1541296740);  // 2018-11-04T01:59:00Z, 22:59 local on 3 November
    auto day =
        get_items(*index, 0, 100, std::nullopt, std::string("2018-11-04"), std::string("2018-11-04"), std::nullopt);
    ASSERT_TRUE(day) << day.error().display();
    EXPECT_EQ(paths(*day), (std::vector<std::string>{"/v/sp-first-hour.md"}));
  }
  {
    ScopedTimeZone zone("Europe/Berlin");          // 2024-10-27 has 25 hours
    photo("/v/be-after-midnight.md", 1729981800);  // 2024-10-26T22:30:00Z, 00:30 local (+02)
    photo("/v/be-last-half-hour.md", 1730071800);  // 2024-10-27T23:30:00Z, 00:30 local on the 28th (+01)
    photo("/v/be-late.md", 1730068200);            // 2024-10-27T22:30:00Z, 23:30 local (+01)
    auto day =
        get_items(*index, 0, 100, std::nullopt, std::string("2024-10-27"), std::string("2024-10-27"), std::nullopt);
    ASSERT_TRUE(day) << day.error().display();
    EXPECT_EQ(paths(*day), (std::vector<std::string>{"/v/be-late.md", "/v/be-after-midnight.md"}));
  }
}

// The day statements take their bounds as parameters, so that one compiled
// statement serves every day. They must give the rows, and in the order,
// that the same statements give with the bounds written out as numbers: over
// midnights to the second, days that a daylight-saving change makes 23 or 25
// hours long or starts after a skipped midnight, empty days, reversed and
// half-given ranges, and rows that share a capture time.
TEST_F(TimelineQueries, BoundDayStatementsGiveTheRowsOfWrittenOutBounds) {
  const std::int64_t instants[] = {
      1714536000,  // 2024-05-01 00:00 in New York
      1714608000,  // 2024-05-02 00:00 UTC
      1710046800,  // 2024-03-10 01:00 in New York, an hour before the clocks go forward
      1729980000,  // 2024-10-27 00:00 in Berlin, a 25-hour day
      1730070000,  // 2024-10-28 00:00 in Berlin
      1541300400,  // 2018-11-04 01:00 in Sao Paulo, the day's first instant (midnight skipped)
  };
  const char* kinds[] = {"photo", "voice_memo", "video", "time_entry", "breadcrumb"};
  int n = 0;
  for (std::int64_t at : instants) {
    for (std::int64_t off : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{0}, std::int64_t{1}, std::int64_t{3600}}) {
      const std::string kind = kinds[n % 5];
      const std::string path = fmt::format("/v/{}-{}.md{}", kind, n, kind == "time_entry" ? "#entry-0" : "");
      add_item({{"file_path", path},
                {"item_type", kind},
                {"status", std::string(n % 2 ? "done" : "pending")},
                {"captured_at", at + off}});
      ++n;
    }
  }
  photo("/v/undated.md", std::nullopt);
  auto db = index->lock();
  const auto written_out = [&](std::string_view select, std::optional<std::string> first,
                               std::optional<std::string> last, std::string_view tail,
                               std::string_view after_bounds = "") {
    std::string sql(select);
    if (auto day = first ? parse_day(*first) : std::nullopt)
      sql += fmt::format(" AND captured_at >= {}", local_day_start(*day));
    if (auto day = last ? parse_day(*last) : std::nullopt) {
      sql +=
          fmt::format(" AND captured_at < {}",
                      local_day_start(std::chrono::year_month_day{std::chrono::sys_days(*day) + std::chrono::days(1)}));
    }
    sql += after_bounds;
    sql += tail;
    auto stmt = db->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    std::vector<std::string> rows;
    while (stmt && stmt->step().value_or(false)) rows.push_back(*stmt->text(0));
    return rows;
  };
  struct Range {
    std::optional<std::string> first, last;
  } ranges[] = {{"2024-05-01", "2024-05-01"}, {"2024-05-02", "2024-05-02"}, {"2024-03-10", "2024-03-10"},
                {"2024-10-27", "2024-10-27"}, {"2018-11-04", "2018-11-04"}, {"2018-11-03", "2018-11-03"},
                {"2020-01-01", "2020-01-01"}, {"2024-05-02", "2024-05-01"}, {"2024-04-30", "2024-10-28"},
                {"2024-05-01", "2024-13-01"}, {std::nullopt, "2024-05-01"}, {std::nullopt, std::nullopt}};
  for (const char* zone : {"America/New_York", "Europe/Berlin", "America/Sao_Paulo", "UTC"}) {
    ScopedTimeZone pinned(zone);
    for (const auto& [first, last] : ranges) {
      const std::string what = fmt::format("{} {}..{}", zone, first.value_or("-"), last.value_or("-"));
      for (const std::optional<std::string>& status :
           {std::optional<std::string>(), std::optional<std::string>("done")}) {
        auto items = get_items(*db, 0, 4294967295u, std::nullopt, first, last, status);
        ASSERT_TRUE(items) << what;
        EXPECT_EQ(paths(*items), written_out("SELECT file_path FROM registry_items WHERE item_type NOT IN "
                                             "('time_entry', 'breadcrumb')",
                                             first, last, " ORDER BY captured_at DESC LIMIT 4294967295 OFFSET 0",
                                             status ? " AND status = 'done'" : ""))
            << what;
      }
      auto page = get_items(*db, 1, 3, std::string("photo"), first, last, std::nullopt);
      ASSERT_TRUE(page) << what;
      EXPECT_EQ(paths(*page), written_out("SELECT file_path FROM registry_items WHERE item_type NOT IN "
                                          "('time_entry', 'breadcrumb') AND item_type = 'photo'",
                                          first, last, " ORDER BY captured_at DESC LIMIT 3 OFFSET 3"))
          << what;
      for (const char* kind : {"time_entry", "breadcrumb"}) {
        auto rows = std::string_view(kind) == "time_entry" ? time_entries_in_range(*db, first, last)
                                                           : breadcrumb_rows(*db, first, last);
        ASSERT_TRUE(rows) << what;
        EXPECT_EQ(paths(*rows),
                  written_out(fmt::format("SELECT file_path FROM registry_items WHERE item_type = '{}'", kind), first,
                              last, " ORDER BY captured_at DESC"))
            << what << " " << kind;
      }
      auto count = rows_in_days(*db, first, last);
      ASSERT_TRUE(count) << what;
      EXPECT_EQ(*count, static_cast<std::int64_t>(
                            written_out("SELECT file_path FROM registry_items WHERE 1", first, last, "").size()))
          << what;
    }
  }
}

TEST_F(TimelineQueries, MapsEveryColumnOfTheItemRow) {
  add_item({{"file_path", std::string("/v/Media/voice/2024-05-01 10.15.md")},
            {"item_type", std::string("voice_memo")},
            {"captured_at", std::int64_t{1714551300}},
            {"status", std::string("done")},
            {"visual_status", std::string("notapplicable")},
            {"audio_status", std::string("done")},
            {"media_type", std::string("audio")},
            {"is_favorite", std::int64_t{2}},
            {"is_hidden", std::int64_t{0}},
            {"caption", std::string("cap")},
            {"transcription", std::string("hello")},
            {"voice_source", std::string("AppRecorded")},
            {"identity_id", std::string("rudi")},
            {"source_file", std::string("/m/a.m4a")},
            {"source_file_xxhash", std::string("ff00")},
            {"life_domains", std::string("work, health")},
            {"people", std::string("")},
            {"location_name", std::string("Home")},
            {"locality", std::string("Ghent")},
            {"albums", std::string("a,,b")}});
  auto items = get_items(*index, 0, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const TimelineItem& item = items->front();
  EXPECT_EQ(item.id, "voice-memo-2024-05-01 10.15");
  EXPECT_EQ(item.type, "voice_memo");
  EXPECT_EQ(item.title, "Voice Memo");
  EXPECT_EQ(item.timestamp, 1714551300000);
  EXPECT_TRUE(item.processed);
  EXPECT_EQ(item.description, std::nullopt);
  EXPECT_EQ(item.transcription, "hello");
  EXPECT_EQ(item.visual_status, "notapplicable");
  EXPECT_EQ(item.media_type, "audio");
  EXPECT_EQ(item.is_favorite, true);
  EXPECT_EQ(item.is_hidden, false);
  EXPECT_EQ(item.transcript_only, std::nullopt);
  EXPECT_EQ(item.photo_uuid, std::nullopt);
  EXPECT_EQ(item.life_domains, (std::vector<std::string>{"work", "health"}));
  EXPECT_EQ(item.people, std::nullopt);
  EXPECT_EQ(item.albums, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(item.identity_id, "rudi");
  EXPECT_EQ(item.source_file_xxhash, "ff00");
  EXPECT_EQ(item.locality, "Ghent");
  EXPECT_TRUE(item.is_from_current_identity);
  EXPECT_TRUE(item.is_accessible);
}

TEST_F(TimelineQueries, RowsWithWrongValuesAreSkippedWithAWarning) {
  photo("/v/good.md", 10);
  add_item({{"file_path", std::string("/v/no-status.md")},
            {"item_type", std::string("photo")},
            {"captured_at", std::int64_t{20}}});
  add_item({{"file_path", std::string("/v/text-time.md")},
            {"item_type", std::string("photo")},
            {"status", std::string("done")},
            {"captured_at", std::string("yesterday")}});
  testing::LogCapture log;
  auto items = get_items(*index, 0, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(items);
  EXPECT_EQ(paths(*items), (std::vector<std::string>{"/v/good.md"}));
  auto warnings = log.at(log::Level::warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("Failed to parse row: "));
  bool names_status = false;
  for (const auto& line : warnings) names_status |= line.find("name: status") != std::string::npos;
  EXPECT_TRUE(names_status);
}

TEST_F(TimelineQueries, BreadcrumbsCarryTheirLogAndHours) {
  ScopedTimeZone zone("UTC");
  auto crumb = [&](std::string path, testing::Row extra) {
    testing::Row row{{"file_path", path}, {"item_type", std::string("breadcrumb")}, {"status", std::string("done")}};
    row.insert(row.end(), extra.begin(), extra.end());
    add_item(row);
  };
  crumb("/p/health/data.json#entry-7", {{"time_log_name", std::string("health")},
                                        {"captured_at", std::int64_t{1714521600}},  // 2024-05-01
                                        {"time_client", std::string("git")},
                                        {"time_project", std::string("Rovu")},
                                        {"time_hours", 1.5},
                                        {"time_text", std::string("commits")}});
  crumb("/p/x/data.json#entry-8", {{"captured_at", std::int64_t{1714608000}},  // 2024-05-02
                                   {"time_hours", 0.0}});
  crumb("/p/x/data.json#entry-9", {{"captured_at", std::int64_t{1714608000 + 60}}, {"time_hours", std::int64_t{3}}});
  photo("/v/photo.md", 1714521600);

  auto all = breadcrumb_rows(*index, std::nullopt, std::nullopt);
  ASSERT_TRUE(all) << all.error().display();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(ids(*all), (std::vector<std::string>{"breadcrumb-unknown-entry-9", "breadcrumb-unknown-entry-8",
                                                 "breadcrumb-health-entry-7"}));
  EXPECT_EQ((*all)[0].description, "3.0h");
  EXPECT_EQ((*all)[1].description, std::nullopt);
  EXPECT_EQ((*all)[1].title, "Breadcrumb");
  const TimelineItem& health = (*all)[2];
  EXPECT_EQ(health.title, "git");
  EXPECT_EQ(health.description, "Rovu / 1.5h");
  EXPECT_EQ(health.transcription, "commits");
  EXPECT_EQ(health.date, "2024-05-01");
  EXPECT_EQ(health.status, "done");
  EXPECT_TRUE(health.processed);

  auto first_day = breadcrumb_rows(*index, std::string("2024-05-01"), std::string("2024-05-01"));
  ASSERT_TRUE(first_day);
  EXPECT_EQ(ids(*first_day), (std::vector<std::string>{"breadcrumb-health-entry-7"}));
}

}  // namespace
}  // namespace qm::index
