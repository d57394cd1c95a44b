#include "core-lib/vault/town_lookup.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/country_names.h"
#include "base/text.h"

namespace qm::vault::detail {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kEarthDiameterKm = 12742.0;
constexpr int kMaxReach = 20;

// floor() as a saturating 32-bit integer, NaN as 0.
std::int32_t cell_of(double degrees) {
  double f = std::floor(degrees);
  if (std::isnan(f)) return 0;
  if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

std::uint64_t cell_key(std::int32_t lat, std::int32_t lon) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(lat)) << 32) | static_cast<std::uint32_t>(lon);
}

bool parse_degrees(std::string_view text, double& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string gunzip(std::string_view data) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  out.reserve(data.size() * 3);
  char buffer[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  return out;
}

void consider(Nearest& best, const Town& town, double latitude, double longitude) {
  double d = haversine_km(latitude, longitude, town.latitude, town.longitude);
  // The first town examined is the best so far; later ones must be strictly nearer.
  if (best.town == nullptr || d < best.distance_km) best = {&town, d};
}

}  // namespace

Gazetteer Gazetteer::from_text(std::string_view text) {
  Gazetteer g;
  g.towns.reserve(150'000);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view fields[5];
    std::size_t count = 0, start = 0;
    while (count < 5) {
      std::size_t tab = line.find('\t', start);
      fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (count < 5) continue;
    double lat = 0, lon = 0;
    if (!parse_degrees(fields[0], lat) || !parse_degrees(fields[1], lon)) continue;
    auto index = static_cast<std::uint32_t>(g.towns.size());
    g.towns.push_back({std::string(fields[2]), std::string(fields[3]), std::string(fields[4]), lat, lon});
    g.cells[cell_key(cell_of(lat), cell_of(lon))].push_back(index);
  }
  return g;
}

Gazetteer load_gazetteer(std::string_view gzip) {
  std::string text = gunzip(gzip);
  if (!base::is_valid_utf8(text)) text.clear();
  return Gazetteer::from_text(text);
}

const Gazetteer& builtin_gazetteer() {
  static const Gazetteer gazetteer = load_gazetteer(builtin_gazetteer_gzip());
  return gazetteer;
}

int longitude_reach(double latitude) {
  double c = std::cos(latitude * kDegreesToRadians);
  double span = std::ceil(1.0 / std::fmax(std::fabs(c), 0.05));
  if (!(span < kMaxReach)) return kMaxReach;
  return static_cast<int>(span);
}

double haversine_km(double lat1, double lon1, double lat2, double lon2) {
  double phi1 = lat1 * kDegreesToRadians, phi2 = lat2 * kDegreesToRadians;
  double dphi = (lat2 - lat1) * kDegreesToRadians, dlambda = (lon2 - lon1) * kDegreesToRadians;
  double s1 = std::sin(dphi / 2), s2 = std::sin(dlambda / 2);
  return kEarthDiameterKm * std::asin(std::sqrt(s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2));
}

Nearest nearest_town(const Gazetteer& gazetteer, double latitude, double longitude) {
  Nearest best;
  const std::int64_t lat_cell = cell_of(latitude), lon_cell = cell_of(longitude);
  const int reach = longitude_reach(latitude);
  for (int dlat = -1; dlat <= 1; ++dlat) {
    for (int dlon = -reach; dlon <= reach; ++dlon) {
      std::int64_t lon = lon_cell + dlon;
      if (lon < -180)
        lon += 360;
      else if (lon >= 180)
        lon -= 360;
      std::int64_t lat = lat_cell + dlat;
      if (lat < std::numeric_limits<std::int32_t>::min() || lat > std::numeric_limits<std::int32_t>::max()) continue;
      if (lon < std::numeric_limits<std::int32_t>::min() || lon > std::numeric_limits<std::int32_t>::max()) continue;
      auto cell = gazetteer.cells.find(cell_key(static_cast<std::int32_t>(lat), static_cast<std::int32_t>(lon)));
      if (cell == gazetteer.cells.end()) continue;
      for (std::uint32_t i : cell->second) consider(best, gazetteer.towns[i], latitude, longitude);
    }
  }
  return best;
}

Nearest nearest_town_by_scan(const Gazetteer& gazetteer, double latitude, double longitude) {
  Nearest best;
  for (const Town& town : gazetteer.towns) consider(best, town, latitude, longitude);
  return best;
}

models::GeocodeResult answer(const Nearest& nearest) {
  models::GeocodeResult result;
  // A NaN distance fails the comparison and answers nothing.
  if (nearest.town == nullptr || !(nearest.distance_km <= kTownReachKm)) return result;
  result.locality = nearest.town->name;
  result.country = std::string(base::country_name(nearest.town->country_code));
  if (!nearest.town->region.empty()) result.admin_area = nearest.town->region;
  return result;
}

}  // namespace qm::vault::detail

namespace qm::vault {

models::GeocodeResult reverse_geocode_offline(double latitude, double longitude) {
  return detail::answer(detail::nearest_town(detail::builtin_gazetteer(), latitude, longitude));
}

}  // namespace qm::vault
