// Who and where: the backlogs of the geocoding and metadata-enrichment
// workers, the newest visible photos, and the people and place counts of a
// span of capture times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

struct GeocodingCandidate {
  std::string file_path;
  double latitude = 0;
  double longitude = 0;

  friend bool operator==(const GeocodingCandidate&, const GeocodingCandidate&) = default;
};

struct EnrichmentCandidate {
  std::string file_path;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> people;
  std::optional<double> latitude;

  friend bool operator==(const EnrichmentCandidate&, const EnrichmentCandidate&) = default;
};

// A coordinate pair as the geocoding exclusion compares it: latitude and
// longitude times 1000, rounded half away from zero.
using CoordinateKey = std::pair<std::int64_t, std::int64_t>;

// The most coordinates one geocoding query can exclude; beyond it none are.
inline constexpr std::size_t kMaxExcludedCoordinates = 5000;

// Photos and videos with usable coordinates and no place yet, newest capture
// first, leaving out the coordinates geocoding already failed to name.
Result<std::vector<GeocodingCandidate>> items_needing_geocoding(RegistryIndex& index, std::int64_t limit,
                                                                const std::vector<CoordinateKey>& excluded);
// Photos and videos with a library identifier that still lack people or a
// location (unless known to have none), newest capture first.
Result<std::vector<EnrichmentCandidate>> items_needing_enrichment(RegistryIndex& index, std::int64_t limit);
// Identifiers of the newest photos that are not hidden.
Result<std::vector<std::string>> recent_photo_uuids(RegistryIndex& index, std::int64_t limit);
// Names on the photos and videos captured in [start, end), most frequent
// first; the order among equal counts is not defined. These two counts fail
// when a step of their statement fails, not only when it cannot be prepared.
Result<std::vector<std::pair<std::string, std::uint64_t>>> people_counts_in_range(RegistryIndex& index,
                                                                                  std::int64_t start, std::int64_t end);
// Places (location name, else locality) of the photos and videos captured in
// [start, end), most frequent first.
Result<std::vector<std::pair<std::string, std::uint64_t>>> location_counts_in_range(RegistryIndex& index,
                                                                                    std::int64_t start,
                                                                                    std::int64_t end);

// The same queries on a connection the caller holds.
Result<std::vector<GeocodingCandidate>> items_needing_geocoding(Connection& db, std::int64_t limit,
                                                                const std::vector<CoordinateKey>& excluded);
Result<std::vector<EnrichmentCandidate>> items_needing_enrichment(Connection& db, std::int64_t limit);
Result<std::vector<std::string>> recent_photo_uuids(Connection& db, std::int64_t limit);
Result<std::vector<std::pair<std::string, std::uint64_t>>> people_counts_in_range(Connection& db, std::int64_t start,
                                                                                  std::int64_t end);
Result<std::vector<std::pair<std::string, std::uint64_t>>> location_counts_in_range(Connection& db, std::int64_t start,
                                                                                    std::int64_t end);

}  // namespace qm::index
