#include "core-lib/vault/town_lookup.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "codec/codec.h"

namespace qm::models {
void PrintTo(const GeocodeResult& r, std::ostream* os) { *os << codec::to_json_text(r); }
}  // namespace qm::models

namespace qm::vault {
namespace {

using detail::Gazetteer;
using models::GeocodeResult;

GeocodeResult place(std::string locality, std::string country, std::optional<std::string> region) {
  GeocodeResult r;
  r.locality = std::move(locality);
  r.country = std::move(country);
  r.admin_area = std::move(region);
  return r;
}

// A point `km` north of (lat, lon).
double north_of(double lat, double km) { return lat + km / (12742.0 / 2) / 0.017453292519943295; }

TEST(TownLookup, KnownTownsOfTheBuiltInGazetteer) {
  struct Case {
    double lat, lon;
    GeocodeResult expected;
  } cases[] = {
      {51.5074, -0.1278, place("London", "United Kingdom", "England")},
      {48.85341, 2.3488, place("Paris", "France", "Île-de-France")},
      {42.5795, 1.6536, place("El Tarter", "Andorra", "Canillo")},
      {78.2232, 15.6267, place("Longyearbyen", "Svalbard and Jan Mayen", "Svalbard")},
      {-18.1416, 178.4419, place("Suva", "Fiji", "Central")},
      // Points in a city name the city, not the district or arrondissement
      // the gazetteer also knows there.
      {48.8601, 2.3507, place("Paris", "France", "Île-de-France")},       // 4th arrondissement
      {48.8646, 2.3984, place("Paris", "France", "Île-de-France")},       // 20th, beside Bagnolet
      {48.8412, 2.2990, place("Paris", "France", "Île-de-France")},       // 15th
      {52.5200, 13.4049, place("Berlin", "Germany", "State of Berlin")},  // Mitte
      {52.4997, 13.4034, place("Berlin", "Germany", "State of Berlin")},  // Kreuzberg
      {53.4606, 9.9839, place("Hamburg", "Germany", "Hamburg")},          // Harburg
      {45.7640, 4.8357, place("Lyon", "France", "Auvergne-Rhône-Alpes")},
  };
  for (const auto& c : cases) EXPECT_EQ(reverse_geocode_offline(c.lat, c.lon), c.expected) << c.lat << "," << c.lon;
  EXPECT_GT(detail::builtin_gazetteer().towns.size(), 140'000u);
}

TEST(TownLookup, NothingNearAnswersAllFieldsEmpty) {
  const std::pair<double, double> points[] = {
      {0, -30},      // mid-Atlantic
      {89.9, 0},     // the north pole: latitude cells 88 to 90 only, 20 cells each way
      {-89.9, 120},  // the south pole
      {std::numeric_limits<double>::quiet_NaN(), 2.35},
      {48.85, std::numeric_limits<double>::quiet_NaN()},
      {std::numeric_limits<double>::infinity(), 0},
  };
  for (auto [lat, lon] : points) EXPECT_EQ(reverse_geocode_offline(lat, lon), GeocodeResult{}) << lat << "," << lon;
}

TEST(TownLookup, DateLineCellsWrapInTheBuiltInGazetteer) {
  // Just east of -180 the nearest town is on Fiji's Vanua Levu, west of 180:
  // found through the wrapped cells, and too far (about 72 km) to answer.
  auto nearest = detail::nearest_town(detail::builtin_gazetteer(), -16.7794, -179.99);
  ASSERT_NE(nearest.town, nullptr);
  EXPECT_EQ(nearest.town->country_code, "FJ");
  EXPECT_GT(nearest.town->longitude, 179.0);
  EXPECT_GT(nearest.distance_km, kTownReachKm);
  EXPECT_EQ(reverse_geocode_offline(-16.7794, -179.99), GeocodeResult{});
}

TEST(TownLookup, CellSearchFindsWhatAScanFinds) {
  const auto& g = detail::builtin_gazetteer();
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> lat(-60, 75), lon(-180, 180);
  int near = 0;
  for (int i = 0; i < 160; ++i) {
    double a = lat(random), b = lon(random);
    // Start from a town so most points have one in reach.
    if (i % 2 == 0) {
      const auto& t = g.towns[random() % g.towns.size()];
      a = t.latitude + (a - t.latitude) * 1e-3;
      b = t.longitude + std::fmod(b, 0.4);
    }
    auto scan = detail::nearest_town_by_scan(g, a, b);
    if (scan.distance_km > kTownReachKm) continue;
    ++near;
    auto cells = detail::nearest_town(g, a, b);
    ASSERT_NE(cells.town, nullptr);
    EXPECT_DOUBLE_EQ(cells.distance_km, scan.distance_km) << a << "," << b;
  }
  EXPECT_GT(near, 60);
}

TEST(TownLookup, LongitudeReachGrowsTowardThePoles) {
  const std::pair<double, int> cases[] = {
      {0, 1},  {45, 2},    {-45, 2},   {60, 2},  {70, 3},
      {80, 6}, {87.2, 20}, {89.9, 20}, {90, 20}, {std::numeric_limits<double>::quiet_NaN(), 20}};
  for (auto [lat, reach] : cases) EXPECT_EQ(detail::longitude_reach(lat), reach) << lat;
}

Gazetteer fixture() {
  // Town A 10 km north of the query point (50, 10), town B 20 km north; C
  // just west of the date line; D with no region; E and F at the same spot.
  std::string text;
  text += fmt::format("{}\t10\tNear\tRegion A\tDE\n", north_of(50, 10));
  text += fmt::format("{}\t10\tFar\tRegion B\tDE\n", north_of(50, -20));
  text += "-17.0\t179.95\tWest of the line\tNorthern\tFJ\r\n";
  text += "10.0\t20.0\tNo region\t\tTD\textra\tfields\n";
  text += "0.5\t0.5\tFirst\t\tXK\n0.5\t0.5\tSecond\t\tXK\n";
  text += "short\tline\n\nnot-a-number\t1\tBad\t\tFR\n1.0\t2.0x\tBad\t\tFR\n";
  return Gazetteer::from_text(text);
}

TEST(TownLookup, NearestTownWithinReach) {
  auto g = fixture();
  ASSERT_EQ(g.towns.size(), 6u);
  EXPECT_EQ(g.towns[2].name, "West of the line");
  EXPECT_EQ(g.towns[2].country_code, "FJ");  // the line's CR is gone

  EXPECT_EQ(detail::answer(detail::nearest_town(g, 50, 10)), place("Near", "Germany", "Region A"));
  // 31 km north of "Near" (41 km from "Far"): nothing within 30 km.
  EXPECT_EQ(detail::answer(detail::nearest_town(g, north_of(50, 10 + 31), 10)), GeocodeResult{});
  EXPECT_EQ(detail::answer(detail::nearest_town(g, north_of(50, 10 + 29), 10)), place("Near", "Germany", "Region A"));
  // Across the date line from the east.
  EXPECT_EQ(detail::answer(detail::nearest_town(g, -17.0, -179.95)), place("West of the line", "Fiji", "Northern"));
  EXPECT_EQ(detail::answer(detail::nearest_town(g, 10.0, 20.01)), place("No region", "Chad", std::nullopt));
  // A tie goes to the town met first; an unknown code is its own name.
  EXPECT_EQ(detail::answer(detail::nearest_town(g, 0.6, 0.6)), place("First", "XK", std::nullopt));
}

TEST(TownLookup, ConcurrentFirstLookupsShareOneLoad) {
  std::vector<std::thread> threads;
  std::vector<GeocodeResult> results(4);
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = reverse_geocode_offline(51.5074, -0.1278); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r.locality, "London");
}

TEST(TownLookup, JsonFormWritesEveryKey) {
  EXPECT_EQ(codec::to_json_text(place("Paris", "France", std::nullopt)),
            R"({"locality":"Paris","country":"France","adminArea":null,"subLocality":null,"error":null})");
}

}  // namespace
}  // namespace qm::vault
