#include "core-lib/services/life/month_timeline.h"

#include <gtest/gtest.h>

#include <ctime>

#include "codec/codec.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/testing/scoped_env.h"

namespace qm::life {
namespace {

constexpr std::int64_t kMar5 = 1709596800;  // 2024-03-05 00:00 UTC

class MonthTimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  void row(std::string_view values) {
    idx_.exec(fmt::format(
        "INSERT INTO registry_items (file_path, item_type, captured_at, utc_offset, duration_secs, time_hours, "
        "time_client, time_project, time_text, location_name, locality) VALUES ({})",
        values));
  }
  Result<models::MonthTimeline> build(std::string_view month, const models::AppConfig& config = {}) {
    auto db = index::Connection::open_read_only(idx_.db_path);
    EXPECT_TRUE(db);
    return build_month_timeline_with(*db, month, config, false);
  }
  qm::testing::ScopedEnv env_;
  index::testing::TempIndex idx_;
};

TEST_F(MonthTimelineTest, RefusesTextsThatAreNoMonth) {
  for (const char* month : {"2024-13", "2024-03-15", "March"}) {
    auto t = build(month);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), fmt::format("not a month: {} (YYYY-MM)", month));
  }
}

TEST_F(MonthTimelineTest, EmptyMonthListsEveryDayAndAllKindsUnconnected) {
  auto t = build("2024-02");
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_TRUE(t->days.empty());
  EXPECT_EQ(t->empty_days.size(), 29u);
  EXPECT_EQ(t->not_connected,
            (std::vector<std::string>{"apple_health", "transactions", "whatsapp", "telegram", "git"}));
  models::AppConfig config;
  models::BreadcrumbSource git;
  git.enabled = true;
  git.source_type = models::breadcrumb::GitLogFile{};
  config.breadcrumb_sources.push_back(git);
  EXPECT_EQ(connected_breadcrumb_kinds(config, true), (std::vector<std::string>{"apple_health", "git"}));
}

TEST(MonthTimelineRecords, ConnectedKindsAndTheDirectFormOfADay) {
  models::AppConfig config;
  auto source = [&](models::BreadcrumbSourceType type, bool enabled) {
    models::BreadcrumbSource s;
    s.enabled = enabled;
    s.source_type = std::move(type);
    config.breadcrumb_sources.push_back(s);
  };
  EXPECT_EQ(connected_breadcrumb_kinds(config, true), (std::vector<std::string>{"apple_health"}));
  source(models::breadcrumb::GitRepo{}, true);
  source(models::breadcrumb::GitLogFile{}, true);
  source(models::breadcrumb::WhatsApp{}, false);
  EXPECT_EQ(connected_breadcrumb_kinds(config, false), (std::vector<std::string>{"git"}));

  models::TimelineDay day;
  day.date = "2024-03-05";
  day.weekday = "Tue";
  day.breadcrumbs = {{"whatsapp", 2}, {"git", 1}};
  day.hours = "........................";
  day.gaps = {{"09:00", "12:00", 180, {"git: fix"}}};
  EXPECT_EQ(codec::to_json_text(day),
            R"({"date":"2024-03-05","weekday":"Tue","photos":0,"videos":0,"voice_memos":0,"work_log":0,)"
            R"("breadcrumbs":{"git":1,"whatsapp":2},"places":[],"first":null,"last":null,)"
            R"("hours":"........................","gaps":[{"from":"09:00","to":"12:00","minutes":180,)"
            R"("traces":["git: fix"]}]})");
}

TEST_F(MonthTimelineTest, DayLayout) {
  // A photo at 12:30 local (offset +1h), a two-hour video from 14:10, a
  // breadcrumb inside the video's hours and an untimed one, a work-log entry.
  row(fmt::format("'p', 'photo', {}, 3600, NULL, NULL, NULL, NULL, NULL, 'Park', NULL", kMar5 + 11 * 3600 + 1800));
  row(fmt::format("'v', 'video', {}, 3600, 7200.9, NULL, NULL, NULL, NULL, NULL, 'Town'", kMar5 + 13 * 3600 + 600));
  row(fmt::format("'b1', 'breadcrumb', {}, 3600, NULL, NULL, 'git', NULL, 'commit', NULL, NULL", kMar5 + 14 * 3600));
  row(fmt::format("'b2', 'breadcrumb', {}, 3600, NULL, NULL, NULL, 'Shop \u00b7 day', 'paid', NULL, NULL", kMar5));
  row(fmt::format("'w', 'time_entry', {}, 3600, NULL, 0.5, 'Acme', 'Site', 'fix', NULL, NULL", kMar5 + 7 * 3600));
  // Belongs to 1 April local time, and one without a capture time.
  row(fmt::format("'late', 'photo', {}, 3600, NULL, NULL, NULL, NULL, NULL, NULL, NULL", 1711927800));
  row("'none', 'photo', NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL");
  auto t = build("2024-03");
  ASSERT_TRUE(t) << t.error().display();
  ASSERT_EQ(t->days.size(), 1u);
  const auto& d = t->days[0];
  EXPECT_EQ(d.date, "2024-03-05");
  EXPECT_EQ(d.weekday, "Tue");
  EXPECT_EQ(d.photos, 1u);
  EXPECT_EQ(d.videos, 1u);
  EXPECT_EQ(d.work_log, 1u);
  EXPECT_EQ(d.breadcrumbs, (std::map<std::string, std::uint64_t>{{"Breadcrumb", 1}, {"git", 1}}));
  EXPECT_EQ(d.places, (std::vector<std::string>{"Park", "Town"}));
  EXPECT_EQ(d.first, "08:00");
  EXPECT_EQ(d.last, "15:00");  // the last timed item, not the latest end
  EXPECT_EQ(d.hours, "........w...p.ppp.......");
  ASSERT_EQ(d.gaps.size(), 2u);
  EXPECT_EQ(d.gaps[0], (models::TimelineGap{"08:00", "12:30", 270, {"08:00 work log: Acme \u00b7 Site \u00b7 fix"}}));
  EXPECT_EQ(d.gaps[1], (models::TimelineGap{"16:10", "22:00", 350, {}}));
  EXPECT_EQ(t->sources_this_month, (std::vector<std::string>{"Breadcrumb", "git"}));
  EXPECT_EQ(t->empty_days.size(), 30u);
}

TEST_F(MonthTimelineTest, UntimedBreadcrumbDayAndEarlyPhoto) {
  row(fmt::format("'b', 'breadcrumb', {}, 0, NULL, NULL, 'bank', 'Shop \u00b7 day', 'x', NULL, NULL", kMar5));
  row(fmt::format("'p', 'photo', {}, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL", kMar5 + 86400 + 7 * 3600));
  auto t = build("2024-03");
  ASSERT_TRUE(t) << t.error().display();
  ASSERT_EQ(t->days.size(), 2u);
  EXPECT_EQ(t->days[0].first, std::nullopt);
  EXPECT_EQ(t->days[0].hours, std::string(24, '.'));
  EXPECT_TRUE(t->days[0].gaps.empty());
  EXPECT_EQ(codec::to_json_text(t->days[0]),
            R"({"date":"2024-03-05","weekday":"Tue","photos":0,"videos":0,"voice_memos":0,"work_log":0,)"
            R"("breadcrumbs":{"bank":1},"places":[],"first":null,"last":null,"hours":"........................",)"
            R"("gaps":[]})");
  ASSERT_EQ(t->days[1].gaps.size(), 1u);
  EXPECT_EQ(t->days[1].gaps[0].minutes, 840);
}

TEST_F(MonthTimelineTest, GapShowsAtMostSixTraces) {
  row(fmt::format("'p', 'photo', {}, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL", kMar5 + 21 * 3600));
  for (int i = 0; i < 8; ++i)
    row(fmt::format("'b{}', 'breadcrumb', {}, 0, NULL, NULL, 'chat', NULL, 'm{}', NULL, NULL", i,
                    kMar5 + 9 * 3600 + i * 60, i));
  auto t = build("2024-03");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->days[0].gaps.size(), 1u);
  ASSERT_EQ(t->days[0].gaps[0].traces.size(), 6u);
  EXPECT_EQ(t->days[0].gaps[0].traces[0], "09:00 m0");
}

}  // namespace
}  // namespace qm::life
