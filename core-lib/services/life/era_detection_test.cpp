#include "core-lib/services/life/era_detection.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/life/life_pieces.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::life {
namespace {

TEST(EraDetection, DominantPlaceAndSlugs) {
  EXPECT_EQ(dominant_place({{"Lisbon", 3}}, 10), "Lisbon");
  EXPECT_EQ(dominant_place({{"Lisbon", 2}}, 4), std::nullopt);
  EXPECT_EQ(dominant_place({{"Lisbon", 3}}, 13), std::nullopt);
  EXPECT_EQ(top_three({{"d", 1}, {"c", 5}, {"b", 1}, {"a", 1}}), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(era_slug("Lisbon years", 2014, 2019), "lisbon-years-2014-2019");
  EXPECT_EQ(era_slug("Z\u00fcrich years", 2019, 2019), "z-rich-years-2019-2019");
  EXPECT_EQ(era_slug("2019\u20132021", 2019, 2021), "2019-2021");
}

class EraIndex : public ::testing::Test {
 protected:
  // `n` items in `year` at `place`, of the identity.
  void items(int year, int n, std::string_view place, std::string_view identity = "me", std::string_view people = "") {
    for (int i = 0; i < n; ++i) {
      idx_.exec(
          fmt::format("INSERT INTO registry_items (file_path, item_type, captured_at, locality, identity_id, "
                      "people) VALUES ('{}-{}-{}-{}', 'photo', strftime('%s', '{}-06-01'), '{}', '{}', '{}')",
                      year, place, identity, ++n_, year, place, identity, people));
    }
  }
  std::vector<models::EraCandidate> detect(std::optional<std::string> identity = std::nullopt) {
    auto db = open_life_registry_index_at(idx_.db_path);
    EXPECT_TRUE(db);
    auto eras = detect_era_candidates(*db, identity);
    EXPECT_TRUE(eras) << eras.error().display();
    return eras.value_or(std::vector<models::EraCandidate>{});
  }
  std::vector<std::string> names(const std::vector<models::EraCandidate>& eras) {
    std::vector<std::string> out;
    for (const auto& e : eras) out.push_back(e.name);
    return out;
  }
  index::testing::TempIndex idx_;
  int n_ = 0;
};

TEST_F(EraIndex, RunsOfYears) {
  EXPECT_TRUE(detect().empty());
  for (int y = 2010; y <= 2011; ++y) items(y, 4, "Lisbon", "me", "Vov, Bob, ,Vov");
  for (int y = 2013; y <= 2017; ++y) items(y, 1, "");  // no dominant place
  items(2018, 3, "Porto");
  items(2018, 1, "Elsewhere", "other");
  auto eras = detect();
  EXPECT_EQ(names(eras), (std::vector<std::string>{"Porto years", "2017", "2013\u20132016", "Lisbon years"}));
  EXPECT_EQ(eras[0].photo_count, 4u);
  EXPECT_EQ(eras[0].top_places, (std::vector<std::string>{"Porto", "Elsewhere"}));
  EXPECT_EQ(eras[3].slug, "lisbon-years-2010-2011");
  EXPECT_EQ(eras[3].top_people, (std::vector<std::string>{"Vov", "Bob"}));
  EXPECT_EQ(eras[3].date_start, "2010-01");
  EXPECT_EQ(eras[3].date_end, "2011-12");
  EXPECT_EQ(eras[2].slug, "2013-2016");

  auto mine = detect("me");
  EXPECT_EQ(mine[0].photo_count, 3u);
  EXPECT_EQ(mine[0].top_places, (std::vector<std::string>{"Porto"}));
  EXPECT_TRUE(detect("x' OR 1=1 --").empty());
}

TEST(EraDetection, YearStatsAndTheirDominantPlace) {
  struct Case {
    std::uint64_t total;
    NameCounts places;
    std::optional<std::string> dominant;
  };
  const Case cases[] = {
      {10, {{"A", 4}, {"B", 3}}, "A"},
      {8, {{"A", 2}, {"B", 2}}, std::nullopt},  // two are not enough
      {20, {{"A", 4}}, std::nullopt},           // under a quarter
      {12, {{"A", 3}}, "A"},                    // exactly a quarter counts
  };
  for (const Case& c : cases) {
    std::map<std::uint32_t, NameCounts> places{{2020, c.places}};
    std::map<std::uint32_t, NameCounts> people{{2020, {{"Ann", 2}}}};
    const auto stats = collect_year_stats({2020}, {{2020, c.total}}, places, people);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].dominant_place, c.dominant) << c.total;
    EXPECT_EQ(stats[0].places, c.places);
    EXPECT_TRUE(places.empty() && people.empty()) << "the year's counts are taken out";
  }
  // A year missing from every map, in the order given.
  std::map<std::uint32_t, NameCounts> none;
  const auto stats = collect_year_stats({2022, 2019}, {{2019, 5}}, none, none);
  EXPECT_EQ(stats, (std::vector<YearStats>{{std::nullopt, {}, {}, 0, 2022}, {std::nullopt, {}, {}, 5, 2019}}));
}

}  // namespace
}  // namespace qm::life
