#include "desktop-app/screen_kit/screen_helpers.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "desktop-app/screen_kit/time_stamps.h"

namespace qm::desktop {
namespace {

TEST(ScreenHelpers, TimeLabels) {
  const std::int64_t now = *parse_date_time_secs("2024-03-05T09:30:00Z");
  EXPECT_EQ(short_time_label(std::nullopt, 0, now), std::nullopt);
  EXPECT_EQ(short_time_label(*parse_date_time_secs("2024-03-05T09:05:00Z"), 0, now), "09:05");
  EXPECT_EQ(short_time_label(*parse_date_time_secs("2024-03-04T23:10:00Z"), 0, now), "2024-03-04 23:10");
  // Shifted by an hour the same time falls on the present day.
  EXPECT_EQ(short_time_label(*parse_date_time_secs("2024-03-04T23:10:00Z"), 60, now), "00:10");
  EXPECT_EQ(day_month_label("2026-03-05T14:07:09Z"), "5 March");
  EXPECT_EQ(day_month_label("2026-12-31 23:00:00-02:00"), "1 January");
  EXPECT_EQ(day_month_label("yesterday"), std::nullopt);
  EXPECT_EQ(day_month_label(std::nullopt), std::nullopt);
  EXPECT_EQ(now_local_stamp().size(), 20u);
}

TEST(ScreenHelpers, Wording) {
  EXPECT_EQ(last_used_line("2 days ago"), "\nLast used 2 days ago");
  EXPECT_EQ(last_used_line(std::nullopt), std::nullopt);
  EXPECT_EQ(windows_wording("Only another macOS user of this Mac, or a macOS user"),
            "Only another Windows user of this PC, or a Windows user");
  EXPECT_EQ(path_error_text("/a/b", std::make_error_code(std::errc::permission_denied)), "/a/b: Permission denied");
  EXPECT_EQ(path_error_text("/a/b", std::nullopt), std::nullopt);
}

TEST(ScreenHelpers, NotListedBySlug) {
  const auto list = *json::parse(R"([{"slug":"a"},{"slug":1},{"other":true}])");
  EXPECT_FALSE(not_listed_by_slug(list, *json::parse(R"({"slug":"a"})")));
  EXPECT_FALSE(not_listed_by_slug(list, *json::parse(R"({"slug":1})")));
  EXPECT_TRUE(not_listed_by_slug(list, *json::parse(R"({"slug":"1"})")));
  EXPECT_FALSE(not_listed_by_slug(list, *json::parse(R"({"x":2})")));  // no slug on both sides
  EXPECT_TRUE(not_listed_by_slug(*json::parse(R"([{"slug":"a"}])"), *json::parse("3")));
}

TEST(ScreenHelpers, HomeFolder) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  if (std::getenv("USERPROFILE") == nullptr) {
    EXPECT_EQ(app_home_dir(), std::filesystem::path(home));
  }
}

}  // namespace
}  // namespace qm::desktop
