// The small vault files the round scheduler's keep-alive decisions rest on:
// a growth map's pause state in its map.md, the keep-alive record
// "map-keepalive.json" (when the scheduler last saw a round of each map
// running), and the count of open question cards per map.
//
//   if (!map_is_paused(vault, "shop") && open_cards_by_books(vault).count("shop") == 0) ...
//   auto paused = set_map_paused(vault, "shop", true);   // the pause action of the API
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

// Map slug -> local date and time (no zone) in whole seconds since 1970.
using MapKeepalive = std::map<std::string, std::int64_t>;
// A card's trimmed `books` value -> open cards.
using OpenCardCount = std::map<std::string, std::uint64_t, std::less<>>;

inline constexpr std::string_view kMapKeepaliveFile = "map-keepalive.json";

// <vault>/Notes/lurewell/maps/<slug>/map.md.
std::filesystem::path growth_map_file(const std::filesystem::path& vault, std::string_view slug);

// The text of the map's map.md; none for a slug that is not a plain file
// name or a file that cannot be read.
std::optional<std::string> read_map_md(const std::filesystem::path& vault, std::string_view slug);
bool map_is_paused(const std::filesystem::path& vault, std::string_view slug);

// Pauses or resumes the map; resuming also forgets its keep-alive entry, so
// the scheduler treats it as not seen recently. The paused value, or the
// failure: "there is no map `<slug>`", "<slug>'s map.md has no frontmatter",
// or the failing write's text.
Result<bool> set_map_paused(const std::filesystem::path& vault, std::string_view slug, bool paused);

// Never fails: a missing, unreadable or malformed record reads as empty.
MapKeepalive read_map_keepalive(const std::filesystem::path& vault);
// Replaces the record atomically (compact JSON, keys in byte order).
Result<void> write_map_keepalive(const std::filesystem::path& vault, const MapKeepalive& keepalive);

// Open cards in <vault>/Registry/*/questions/*.md by their `books` map; cards
// of a studio are left out. Skips what it cannot read.
OpenCardCount open_cards_by_books(const std::filesystem::path& vault);

}  // namespace qm::services
