// An open ask card of a growth map: a small note in the map's "asks" folder
// that a round answers, and the words the chat shows for it.
//
//   auto ask = compose_map_ask("shop", "What do you sell?", std::nullopt, now_unix);
//   // ask->path == "Notes/lurewell/maps/shop/asks/20261102-090000.md"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions {

struct MapAsk {
  std::string path;  // vault-relative
  std::string text;  // the card file
  std::string chat;  // what the chat shows
};

// None for an empty ask. Times are UTC.
std::optional<MapAsk> compose_map_ask(std::string_view slug, std::string_view ask,
                                      std::optional<std::string_view> about, std::int64_t now_unix);

}  // namespace qm::decisions
