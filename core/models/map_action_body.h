// The body of POST /lwf/maps: one action on the growth maps ("list",
// "create", "scan", "archive", "restore", "pause", "resume"), the map it is
// about, a new map's name, and whether a new map is scanned at once (left
// out or null: it is). The daemon reads each key on its own and counts a
// key of another type as absent.
//
//   MapActionBody{.action = "scan", .map = "cafe-creme"}
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct MapActionBody {
  std::optional<std::string> action;
  std::optional<std::string> name;
  std::optional<std::string> map;
  std::optional<bool> scan;
  friend bool operator==(const MapActionBody&, const MapActionBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::MapActionBody> = record<models::MapActionBody>(
    "MapActionBody", field(&models::MapActionBody::action, "action").defaulted().omit_if_none(),
    field(&models::MapActionBody::name, "name").defaulted(), field(&models::MapActionBody::map, "map").defaulted(),
    field(&models::MapActionBody::scan, "scan").defaulted());
}  // namespace qm::codec
