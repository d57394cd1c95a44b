// Offline town lookup: the nearest town of a gazetteer built into the
// program, within 30 km, with its region and country.
//
//   auto place = qm::vault::reverse_geocode_offline(51.5074, -0.1278);
//   // place.locality "London", place.admin_area "England", place.country "United Kingdom"
//
// The gazetteer (towns.tsv.gz, GeoNames cities, CC BY 4.0) is decompressed
// and indexed once per process, by the first lookup; concurrent first callers
// wait for that one load. Lookups never fail: a point farther than 30 km from
// every town, or a coordinate that is not a number, answers all fields empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/service_texts.h"

namespace qm::vault {

inline constexpr double kTownReachKm = 30.0;

models::GeocodeResult reverse_geocode_offline(double latitude, double longitude);

// The parts of the lookup, open for tests and the benchmark.
namespace detail {

struct Town {
  std::string name;
  std::string region;
  std::string country_code;
  double latitude = 0;
  double longitude = 0;
};

// Towns in file order and a one-degree cell index over them.
struct Gazetteer {
  std::vector<Town> towns;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;

  // From the text of towns.tsv: "lat<TAB>lon<TAB>name<TAB>region<TAB>CC" a
  // line; lines with fewer fields or unreadable coordinates are skipped.
  static Gazetteer from_text(std::string_view text);
};

// A gazetteer from gzip-compressed towns.tsv; empty when the data does not
// decompress or is not UTF-8.
Gazetteer load_gazetteer(std::string_view gzip);

// The built-in gazetteer, loaded on first use.
const Gazetteer& builtin_gazetteer();

// The gzip bytes built into the program.
std::string_view builtin_gazetteer_gzip();

// Cells searched east and west of the query's cell at `latitude`.
int longitude_reach(double latitude);

struct Nearest {
  const Town* town = nullptr;
  double distance_km = 0;
};
// The nearest town of the cells around the point, at any distance.
Nearest nearest_town(const Gazetteer& gazetteer, double latitude, double longitude);
// The same by a scan of every town (the benchmark's yardstick).
Nearest nearest_town_by_scan(const Gazetteer& gazetteer, double latitude, double longitude);

double haversine_km(double lat1, double lon1, double lat2, double lon2);

models::GeocodeResult answer(const Nearest& nearest);

}  // namespace detail
}  // namespace qm::vault
