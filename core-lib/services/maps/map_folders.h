// The growth maps' folders: one folder a map under Notes/lurewell/maps,
// named by its slug, with map.md at its top; an archived map lies whole under
// Notes/lurewell/archived-maps and can come back. Creating, archiving,
// restoring and listing them, for the map tools and the maps route.
//
//   auto made = create_map_folder(vault, Edition::Tallyfern, {.name = "Café Crème"}, now, "quillmoor_daemon");
//   // made->slug == "cafe-creme"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/describe.h"
#include "base/edition.h"
#include "platform/error.h"

namespace qm::services {

struct CreatedMap {
  std::string slug;
  std::string name;
  std::string folder;
  std::string ask;
  std::string next_step;
};

struct MovedMap {
  std::string slug;
  std::string name;
  std::string folder;
};

struct NewMap {
  std::string name;
  std::optional<std::string> site = {};
  std::optional<std::string> about = {};
  std::optional<std::string> shared = {};
  std::optional<std::string> slug = {};
};

// Lower-case ASCII words joined by "-": other letters spelt in ASCII first
// ("é" is "e"), every run of anything else one "-". May be empty.
std::string map_slug(std::string_view text);

Result<CreatedMap> create_map_folder(const std::filesystem::path& vault, base::Edition edition, const NewMap& map,
                                     std::int64_t now_unix, std::string_view program);
Result<MovedMap> archive_map_folder(const std::filesystem::path& vault, std::string_view map);
Result<MovedMap> restore_map_folder(const std::filesystem::path& vault, std::string_view map);
// (folder name, display name) of every folder of the listing that holds a
// map.md file (a link to one counts), in listing order.
std::vector<std::pair<std::string, std::string>> archived_map_entries(const std::filesystem::path& folder);
// (slug, name) of every archived map, sorted.
std::vector<std::pair<std::string, std::string>> list_archived_maps(const std::filesystem::path& vault);
std::vector<std::string> list_live_maps(const std::filesystem::path& vault);
// The `name` of the map.md at `path`, else the slug.
std::string map_display_name(const std::filesystem::path& path, std::string_view slug);

}  // namespace qm::services

namespace qm::codec {

template <>
inline constexpr auto describe<services::CreatedMap> = record<services::CreatedMap>(
    "CreatedMap", field(&services::CreatedMap::slug, "slug"), field(&services::CreatedMap::name, "name"),
    field(&services::CreatedMap::folder, "folder"), field(&services::CreatedMap::ask, "ask"),
    field(&services::CreatedMap::next_step, "next_step"));

template <>
inline constexpr auto describe<services::MovedMap> =
    record<services::MovedMap>("MovedMap", field(&services::MovedMap::slug, "slug"),
                               field(&services::MovedMap::name, "name"), field(&services::MovedMap::folder, "folder"));

}  // namespace qm::codec
