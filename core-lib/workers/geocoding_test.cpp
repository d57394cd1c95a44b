#include "core-lib/workers/geocoding.h"

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/writers.h"
#include "base/testing/log_capture.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::geocoding {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Geocoding, KeysCellsAndPartition) {
  EXPECT_EQ(key_text(*coordinate_key(40.7128, -74.006)), "40713,-74006");
  EXPECT_EQ(coordinate_key(0.0005, -0.0005), (CoordinateKey{1, -1}));
  EXPECT_FALSE(coordinate_key(0, 0));
  EXPECT_FALSE(coordinate_key(91, 0));
  EXPECT_FALSE(coordinate_key(0, 180.5));
  EXPECT_FALSE(coordinate_key(std::nan(""), 1));

  GeocodeCache cache;
  cache.entries["1000,2000"] = Place{"Town", std::nullopt};
  cache.entries["5,6"] = Place{std::nullopt, std::string("  ")};
  cache.entries["7,x"] = Place{};
  Partition p = partition_by_cache({{1.0, 2.0}, {0, 0}, {91, 1}, {3.0, 4.0}, {3.0001, 4.0001}, {3.5, 4.5}}, cache);
  EXPECT_EQ(p.cache_hits, 1u);
  EXPECT_EQ(p.skipped, 2u);
  EXPECT_EQ(p.to_ask, (std::vector<CoordinateKey>{{3000, 4000}, {3500, 4500}}));
  EXPECT_EQ(unnameable_coordinates(cache), (std::vector<CoordinateKey>{{5, 6}}));
  EXPECT_EQ(GeocodingProcessor::helper_time_limit(1), std::chrono::seconds(60));
  EXPECT_EQ(GeocodingProcessor::helper_time_limit(200), std::chrono::seconds(108));
}

TEST(Geocoding, CellKeysAtTheEdges) {
  struct Case {
    double lat, lon;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {0, 0.0004, "0,0"},  // only both exactly 0 is "no position"
      {90.0, -180.0, "90000,-180000"},
      {90.0001, 0, std::nullopt},
      {-0.0004, 1, "0,1000"},   // rounds to 0, written without a minus sign
      {-0.0005, 1, "-1,1000"},  // halves away from zero
      {59.3293, 18.0686, "59329,18069"},
      {std::numeric_limits<double>::infinity(), 1, std::nullopt},
  };
  for (const Case& c : cases) {
    auto key = coordinate_key(c.lat, c.lon);
    EXPECT_EQ(key ? std::optional<std::string>(key_text(*key)) : std::nullopt, c.key) << c.lat << "," << c.lon;
  }
}

TEST(Geocoding, AnEmptyEntryIsAHitAndRepeatsCountOnce) {
  qm::testing::TempDir dir;
  const fs::path file = dir.path() / "photokit" / "geocode-cache.json";
  GeocodeCache cache;
  cache.entries["1000,2000"] = Place{};  // asked before, nothing found
  ASSERT_TRUE(save_geocode_cache(cache, file));
  const GeocodeCache read = load_geocode_cache(file);
  EXPECT_EQ(read, cache);
  Partition p = partition_by_cache({{1.0, 2.0}, {1.0, 2.0}, {3.0, 4.0}, {3.0002, 4.0002}}, read);
  EXPECT_EQ(p.cache_hits, 2u);
  EXPECT_EQ(p.to_ask, (std::vector<CoordinateKey>{{3000, 4000}}));
  put(file, "{not json");
  EXPECT_TRUE(load_geocode_cache(file).entries.empty());
}

class GeocodingCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = index::open_registry_index_at(registry(), dir_.path() / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().display();
    index_ = *opened;
  }
  fs::path registry() const { return dir_.path() / "Registry"; }
  fs::path photo_note(std::string_view name, double lat, double lon, std::string_view extra = "") {
    const fs::path note = registry() / "alice" / "media" / "2025" / "01" / "02" / (std::string(name) + ".md");
    put(note, fmt::format("---\nstatus: done\nmedia_type: photo\ncaptured_at: 2025-01-02T10:00:00Z\n"
                          "latitude: {}\nlongitude: {}\n{}my_own_key: kept\n---\n\n# Photo\n",
                          lat, lon, extra));
    EXPECT_TRUE(index::upsert_registry_item(*index_, note));
    return note;
  }
  // A helper that answers `answer` whatever it is asked, and keeps the request.
  fs::path helper(std::string_view answer, int exit_code = 0) {
    const fs::path script = dir_.path() / "helper.sh";
    put(script, fmt::format("#!/bin/sh\n[ \"$1\" = geocode-batch ] || exit 9\ncat > '{}'\nprintf '%s' '{}'\nexit {}\n",
                            (dir_.path() / "request.json").string(), answer, exit_code));
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  GeocodingInputs inputs(const fs::path& helper_program) {
    return {.places_root = dir_.path() / "Notes",
            .cache_file = dir_.path() / "tmp" / "photokit" / "geocode-cache.json",
            .helper = helper_program};
  }
  qm::testing::TempDir dir_;
  index::RegistryIndexHandle index_;
};

TEST_F(GeocodingCycle, NamesPlacesCachesAnswersAndKeepsTheNote) {
  put(dir_.path() / "Notes" / "life" / "places" / "home.md",
      "---\nname: Home\nlatitude: 59.3293\nlongitude: 18.0686\nradius_meters: 500\n---\n");
  const fs::path a = photo_note("a", 59.3293, 18.0686, "location_name: Old name\n");
  const fs::path b = photo_note("b", 59.32931, 18.06861);  // the same cell
  const fs::path c = photo_note("c", 10.5, 10.5);
  const fs::path zero = photo_note("zero", 0, 0);
  GeocodingProcessor p(inputs(helper(R"([{"locality":"Stockholm","country":"Sweden"},{"error":"No result found"}])")));
  auto t = p.run_cycle(index_.get(), nullptr, nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->asked, 2u);
  EXPECT_EQ(t->resolved, 1u);
  EXPECT_EQ(t->written, 2u);
  EXPECT_EQ(*platform::read_file(dir_.path() / "request.json"),
            R"([{"latitude":59.329,"longitude":18.069},{"latitude":10.5,"longitude":10.5}])");
  for (const fs::path& note : {a, b}) {
    const std::string text = *platform::read_file(note);
    auto fm = models::parse_asset_frontmatter(text);
    ASSERT_TRUE(fm);
    EXPECT_EQ(fm->locality, "Stockholm");
    EXPECT_EQ(fm->country, "Sweden");
    EXPECT_EQ(fm->location_name, "Home");
    EXPECT_NE(text.find("my_own_key: kept"), std::string::npos);
    EXPECT_TRUE(text.ends_with("---\n\n# Photo\n"));
  }
  EXPECT_FALSE(models::parse_asset_frontmatter(*platform::read_file(c))->locality);
  EXPECT_FALSE(models::parse_asset_frontmatter(*platform::read_file(zero))->locality);
  const GeocodeCache saved = load_geocode_cache(dir_.path() / "tmp" / "photokit" / "geocode-cache.json");
  EXPECT_EQ(saved, p.cache());
  EXPECT_TRUE(saved.entries.at("10500,10500").unnameable());

  // The unnameable cell is no longer asked for, and its row no longer offered.
  GeocodingProcessor again(inputs(helper("[]")));
  auto second = again.run_cycle(index_.get(), nullptr, nullptr);
  EXPECT_FALSE(second && second->asked > 0);
}

TEST_F(GeocodingCycle, AHelperThatAnswersBadlyBacksOffAndCachesNothing) {
  photo_note("a", 1.5, 1.5);
  photo_note("b", 2.5, 2.5);
  testing::LogCapture log;
  GeocodingProcessor short_answer(inputs(helper(R"([{"locality":"X"}])")));
  auto t = short_answer.run_cycle(index_.get(), nullptr, nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->unavailable, 2u);
  EXPECT_TRUE(short_answer.cache().entries.empty());
  EXPECT_EQ(short_answer.backoff_secs(), 60);
  ASSERT_TRUE(short_answer.run_cycle(index_.get(), nullptr, nullptr));
  EXPECT_EQ(short_answer.backoff_secs(), 120);
  bool named = false;
  for (const auto& l : log.lines())
    named = named || l.message.find("geocode-batch answered about 1 coordinates, 2 were asked") != std::string::npos;
  EXPECT_TRUE(named);

  GeocodingProcessor failing(inputs(helper("", 3)));
  ASSERT_TRUE(failing.run_cycle(index_.get(), nullptr, nullptr));
  EXPECT_EQ(failing.backoff_secs(), 60);

  GeocodingProcessor throttled(inputs(helper(R"([{"error":"RATE limited"},{"locality":"Y"}])")));
  auto th = throttled.run_cycle(index_.get(), nullptr, nullptr);
  ASSERT_TRUE(th);
  EXPECT_EQ(th->throttled, 1u);
  EXPECT_EQ(throttled.backoff_secs(), 0);
  EXPECT_TRUE(throttled.pause_after());
  EXPECT_EQ(throttled.cache().entries.size(), 1u);

  std::atomic<bool> busy{true};
  EXPECT_FALSE(throttled.run_cycle(index_.get(), nullptr, &busy));
}

TEST(Geocoding, HaversineDistance) {
  const double d = distance_meters(0, 0, 0, 1);
  EXPECT_NEAR(d, 111194.9, 1.0);
  EXPECT_DOUBLE_EQ(distance_meters(10, 20, 10, 20), 0.0);
}

}  // namespace
}  // namespace qm::workers::geocoding
