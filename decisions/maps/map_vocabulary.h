// The wording of a map on screen, by edition: what a ring, a map and a
// party are called, the ring names and hints, the sector, kind and view
// labels, and the fixed labels and count lines of the drawing. Templates
// carry "{n}", "{name}" and "{paying}" for the code that shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/edition.h"
#include "decisions/text_tables.h"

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
std::optional<MapVocabulary> map_vocabulary(base::Edition edition);

// The same wording as the screens show it in the person's language: every
// shown text the "map" table holds under "<edition word>_<field>" (rings and
// hints by number, keyed lists by key: "tallyfern_ring_3",
// "tallyfern_sector_paid") replaces the built-in English one, which stays
// where the table has none. The count lines are the "_one" and "_other"
// forms; screens that fill a count take `count_line` for the language's
// plural rule. Map files, prompts and peers keep the English record.
std::optional<MapVocabulary> map_vocabulary(base::Edition edition, const TextLocale& locale);

// The count line for `n` parties of the map `name`, in the language's
// plural form, from the localized vocabulary's table.
std::string count_line(const MapVocabulary& words, std::uint64_t n, std::string_view name, const TextLocale& locale);

}  // namespace qm::decisions::maps
