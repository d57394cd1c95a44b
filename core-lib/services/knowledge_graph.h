// The places of the person's life, one note each in <root>/life/places: a
// name, a position and a radius (200 m when not given) in the front matter.
// The geocoding worker names a photo after the nearest place that covers it.
//
//   auto places = load_places(notes_dir);   // empty when the folder is missing
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "platform/error.h"

namespace qm::services {

struct PlaceEntry {
  std::string name;
  double latitude = 0;
  double longitude = 0;
  double radius_meters = 200.0;
  std::vector<std::string> aliases;
  std::optional<std::string> active_from;
  std::optional<std::string> active_until;
  friend bool operator==(const PlaceEntry&, const PlaceEntry&) = default;
};

// The place notes ("md", lower case) of <root>/life/places in listing order.
// A note that does not read is skipped with a warning naming it; a folder
// that cannot be listed is the failure.
Result<std::vector<PlaceEntry>> load_places(const std::filesystem::path& root);

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::PlaceEntry> = record<services::PlaceEntry>(
    "PlaceEntry", field(&services::PlaceEntry::name, "name"), field(&services::PlaceEntry::latitude, "latitude"),
    field(&services::PlaceEntry::longitude, "longitude"),
    field(&services::PlaceEntry::radius_meters, "radius_meters").defaulted([] { return 200.0; }),
    field(&services::PlaceEntry::aliases, "aliases").defaulted(),
    field(&services::PlaceEntry::active_from, "active_from").defaulted(),
    field(&services::PlaceEntry::active_until, "active_until").defaulted());
}  // namespace qm::codec
