// The wording of a map on screen, by edition: what a ring, a map and a
// party are called, the ring names and hints, the sector, kind and view
// labels, and the fixed labels and count lines of the drawing. Templates
// carry "{n}", "{name}" and "{paying}" for the code that shows them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/utils/edition.h"

namespace qm::decisions::maps {

using WordPair = std::pair<std::string, std::string>;  // singular, plural
using KeyedList = std::vector<std::pair<std::string, std::string>>;

struct MapVocabulary {
  std::string edition_word;
  WordPair ring_word;
  WordPair map_word;
  WordPair party_word;
  std::vector<std::string> ring_names;
  std::optional<std::vector<std::string>> ring_hints;
  KeyedList sectors;
  KeyedList sector_hints;
  KeyedList role_names;
  KeyedList roles;
  KeyedList views;
  std::string ask_placeholder;
  std::string paying_label;
  std::string inner_rings_link;
  std::string inner_band_label;
  std::string outer_ring_label;
  std::string market_unknown_label;
  std::string count_unknown;
  std::string count_one;
  std::string count_many;
  std::string at_least_prefix;
  std::string none_paying_suffix;
  std::string some_paying_suffix;
  std::string first_seen_label;
  bool meetings_first = false;
};

// Absent for the editions that draw no map.
std::optional<MapVocabulary> map_vocabulary(utils::Edition edition);

}  // namespace qm::decisions::maps
