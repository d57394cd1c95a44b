#include "core-lib/services/registry_index/people_places.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;
using testing::Row;

class PeoplePlaces : public QueryFixture {
 protected:
  void at(std::string path, std::string type, std::int64_t captured, Row extra) {
    Row row{{"file_path", path}, {"item_type", type}, {"status", std::string("done")}, {"captured_at", captured}};
    row.insert(row.end(), extra.begin(), extra.end());
    add_item(row);
  }
};

std::vector<std::string> geo_paths(const std::vector<GeocodingCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.file_path);
  return out;
}

TEST_F(PeoplePlaces, GeocodingTakesUsableUnnamedCoordinatesNewestFirst) {
  at("/v/zero", "photo", 1, {{"latitude", 0.0}, {"longitude", 0.0}});
  at("/v/north", "photo", 2, {{"latitude", 91.0}, {"longitude", 10.0}});
  at("/v/equator", "photo", 3, {{"latitude", 0.0}, {"longitude", 12.5}});
  at("/v/named", "photo", 4, {{"latitude", 1.0}, {"longitude", 1.0}, {"locality", std::string("Ghent")}});
  at("/v/country", "video", 5, {{"latitude", 1.0}, {"longitude", 1.0}, {"country", std::string("BE")}});
  at("/v/memo", "voice_memo", 6, {{"latitude", 1.0}, {"longitude", 1.0}});
  at("/v/berlin", "video", 7, {{"latitude", 52.5204}, {"longitude", 13.4049}});
  at("/v/greenwich", "photo", 8, {{"latitude", 0.1234}, {"longitude", -0.4567}});
  at("/v/int", "photo", 9, {{"latitude", std::int64_t{10}}, {"longitude", std::int64_t{20}}});

  auto all = items_needing_geocoding(*index, 200, {});
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_EQ(geo_paths(*all), (std::vector<std::string>{"/v/int", "/v/greenwich", "/v/berlin", "/v/equator"}));
  EXPECT_EQ(all->front(), (GeocodingCandidate{"/v/int", 10.0, 20.0}));

  auto excluded = items_needing_geocoding(*index, 200, {{52520, 13405}, {123, -457}});
  ASSERT_TRUE(excluded) << excluded.error().display();
  EXPECT_EQ(geo_paths(*excluded), (std::vector<std::string>{"/v/int", "/v/equator"}));

  auto limited = items_needing_geocoding(*index, 1, {});
  ASSERT_TRUE(limited);
  EXPECT_EQ(geo_paths(*limited), (std::vector<std::string>{"/v/int"}));
}

TEST_F(PeoplePlaces, TooManyExclusionsAreDroppedWithAWarning) {
  at("/v/berlin", "photo", 7, {{"latitude", 52.5204}, {"longitude", 13.4049}});
  std::vector<CoordinateKey> keys(5001, CoordinateKey{1, 1});
  keys[0] = {52520, 13405};
  testing::LogCapture log;
  auto many = items_needing_geocoding(*index, 10, keys);
  keys.pop_back();
  auto most = items_needing_geocoding(*index, 10, keys);
  auto warnings = log.at(log::Level::warn);
  ASSERT_TRUE(many) << many.error().display();
  ASSERT_TRUE(most) << most.error().display();
  EXPECT_EQ(geo_paths(*many), (std::vector<std::string>{"/v/berlin"}));
  EXPECT_TRUE(most->empty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "Geocoding: 5001 unnameable coordinates exceeds the 5000 the query can carry — not excluding them this "
            "cycle; they will re-appear in the batch");
}

TEST_F(PeoplePlaces, EnrichmentWantsLibraryItemsLackingPeopleOrPlace) {
  at("/v/people-no-place", "photo", 1, {{"photo_uuid", std::string("U1")}, {"people", std::string("Rudi")}});
  at("/v/known-nowhere", "photo", 2,
     {{"photo_uuid", std::string("U2")}, {"people", std::string("Rudi")}, {"no_location", std::int64_t{1}}});
  at("/v/complete", "photo", 3, {{"photo_uuid", std::string("U3")}, {"people", std::string("Bo")}, {"latitude", 1.5}});
  at("/v/no-people", "video", 4, {{"photo_uuid", std::string("U4")}, {"latitude", 1.5}});
  at("/v/no-uuid", "video", 5, {});
  at("/v/memo", "voice_memo", 6, {{"photo_uuid", std::string("U6")}});

  auto list = items_needing_enrichment(*index, 500);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (EnrichmentCandidate{"/v/no-people", std::string("U4"), std::nullopt, 1.5}));
  EXPECT_EQ((*list)[1],
            (EnrichmentCandidate{"/v/people-no-place", std::string("U1"), std::string("Rudi"), std::nullopt}));
}

TEST_F(PeoplePlaces, RecentPhotoUuidsLeaveOutHiddenPhotosAndVideos) {
  at("/v/old", "photo", 1, {{"photo_uuid", std::string("OLD")}, {"is_hidden", std::int64_t{0}}});
  at("/v/hidden", "photo", 2, {{"photo_uuid", std::string("HID")}, {"is_hidden", std::int64_t{1}}});
  at("/v/video", "video", 3, {{"photo_uuid", std::string("VID")}});
  at("/v/new", "photo", 4, {{"photo_uuid", std::string("NEW")}});
  at("/v/none", "photo", 5, {});
  auto five = recent_photo_uuids(*index, 5);
  ASSERT_TRUE(five) << five.error().display();
  EXPECT_EQ(*five, (std::vector<std::string>{"NEW", "OLD"}));
  auto one = recent_photo_uuids(*index, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (std::vector<std::string>{"NEW"}));
}

TEST_F(PeoplePlaces, PeopleCountsSplitTrimAndCountExactNames) {
  at("/v/a", "photo", 100, {{"people", std::string("Rudi, Bo")}});
  at("/v/b", "video", 150, {{"people", std::string("Bo,  Rudi, ,,")}});
  at("/v/c", "photo", 160, {{"people", std::string("rudi")}});
  at("/v/end", "photo", 200, {{"people", std::string("Late")}});
  at("/v/memo", "voice_memo", 120, {{"people", std::string("Memo")}});
  at("/v/before", "photo", 99, {{"people", std::string("Early")}});
  auto counts = people_counts_in_range(*index, 100, 200);
  ASSERT_TRUE(counts) << counts.error().display();
  ASSERT_EQ(counts->size(), 3u);
  std::vector<std::pair<std::string, std::uint64_t>> top((*counts).begin(), (*counts).begin() + 2);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::pair<std::string, std::uint64_t>>{{"Bo", 2}, {"Rudi", 2}}));
  EXPECT_EQ((*counts)[2], (std::pair<std::string, std::uint64_t>{"rudi", 1}));
}

TEST_F(PeoplePlaces, LocationCountsPreferTheNameEvenWhenEmpty) {
  at("/v/a", "photo", 100, {{"location_name", std::string("Home")}});
  at("/v/b", "photo", 101, {{"location_name", std::string("Home")}, {"locality", std::string("Ghent")}});
  at("/v/c", "video", 102, {{"locality", std::string("Ghent")}});
  at("/v/d", "photo", 103, {{"location_name", std::string("")}, {"locality", std::string("Bruges")}});
  at("/v/e", "photo", 200, {{"locality", std::string("Late")}});
  at("/v/f", "voice_memo", 104, {{"locality", std::string("Memo")}});
  auto counts = location_counts_in_range(*index, 100, 200);
  ASSERT_TRUE(counts) << counts.error().display();
  ASSERT_EQ(counts->size(), 3u);
  EXPECT_EQ((*counts)[0], (std::pair<std::string, std::uint64_t>{"Home", 2}));
  std::vector<std::pair<std::string, std::uint64_t>> rest((*counts).begin() + 1, (*counts).end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::pair<std::string, std::uint64_t>>{{"", 1}, {"Ghent", 1}}));
}

}  // namespace
}  // namespace qm::index
