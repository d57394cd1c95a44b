#include "desktop-app/update/update_feed.h"

#include <gtest/gtest.h>

namespace qm::update {
namespace {

TEST(UpdateFeed, BuildsCompareByTheirRunsOfDigits) {
  struct Case {
    std::string_view a, b;
    std::optional<int> order;
  };
  const Case cases[] = {
      {"2026.12.01.0900", "2026.12.01.0900", 0},
      {"2026.12.01.0900", "2026.12.01.1000", -1},
      {"2026.12.10.0000", "2026.12.9.2359", 1},  // numbers, not texts
      {"2026.12.01", "2026.12.01.0", 0},         // a missing part counts as 0
      {"2026.12.01", "2026.12.01.1", -1},
      {"v2", "build 10", -1},
      {"18446744073709551615", "18446744073709551614", 1},
      {"next", "2026.12.01", std::nullopt},
      {"", "1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_builds(c.a, c.b), c.order) << c.a << " against " << c.b;
}

TEST(UpdateFeed, TheNewestItemIsNewerThanTheRunningBuild) {
  const auto item = [](std::string build) {
    FeedItem out;
    out.build = std::move(build);
    return out;
  };
  const std::vector<FeedItem> items = {item("2026.12.01.0900"), item("2026.12.20.0800"), item("no digits"),
                                       item("2026.12.05.1200")};
  EXPECT_EQ(newest_item(items, "2026.11.30.0000")->build, "2026.12.20.0800");
  EXPECT_EQ(newest_item(items, "2026.12.05.1200")->build, "2026.12.20.0800");
  EXPECT_FALSE(newest_item(items, "2026.12.20.0800"));
  EXPECT_FALSE(newest_item(items, "2027.01.01.0000"));
  EXPECT_FALSE(newest_item({}, "2026.01.01"));
  // A running build without digits is newer than none.
  EXPECT_FALSE(newest_item(items, "next"));
}

TEST(UpdateFeed, OnlyHttpsOrThisComputersLoopbackIsFetched) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example/appcast.xml", true},
      {"HTTPS://updates.example/", true},
      {"http://127.0.0.1:8080/appcast.xml", true},
      {"http://localhost/appcast.xml", true},
      {"http://localhost", true},
      {"http://[::1]:9/feed", true},
      {"https://", false},
      {"http://updates.example/appcast.xml", false},
      // A user name before the host: curl reaches the host after the "@".
      {"http://localhost:1@evil.example/appcast.xml", false},
      {"http://127.0.0.1:@evil.example/", false},
      {"http://localhost@evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(address_allowed(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace qm::update
