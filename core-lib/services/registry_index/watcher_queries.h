// The backlogs the vault watchers work through: photo-library assets whose
// people or position are not known yet, and photos and videos with a
// position but neither a town nor a country. Newest capture first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

struct EnrichmentItem {
  std::string file_path;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> people;
  std::optional<double> latitude;
  friend bool operator==(const EnrichmentItem&, const EnrichmentItem&) = default;
};

struct GeocodeItem {
  std::string file_path;
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const GeocodeItem&, const GeocodeItem&) = default;
};

// Photos and videos with a library identifier whose `people` is NULL, or
// whose latitude is NULL and that are not marked as having no position.
Result<std::vector<EnrichmentItem>> pending_enrichment_items(RegistryIndex& index, std::int64_t limit);

// Photos and videos with both coordinates and neither locality nor country,
// leaving out those whose coordinate key ("<lat*1000>,<lon*1000>", rounded
// half away from zero) is one of `exclude` (at most the first 5000 count).
Result<std::vector<GeocodeItem>> pending_geocode_items(
    RegistryIndex& index, std::int64_t limit, const std::vector<std::pair<std::int64_t, std::int64_t>>& exclude);

}  // namespace qm::index
