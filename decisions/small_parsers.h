// Small text rules that services share: a pair of whole numbers, an item of
// an inline list compared without its quotes, and the entity folder a
// registry path names. None of them fails or logs.
//
//   parse_int_pair("12,-34");                                  // {12, -34}
//   entity_kind_of_registry_path("Registry/me/people/rudi.md"); // "people"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::decisions {

// An optional "+" or "-" and at least one digit, within the signed 64-bit
// range; nothing else, not even spaces.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// "<a>,<b>", each an optional "+" or "-" and at least one digit, within the
// signed 64-bit range; nothing else, not even spaces.
std::optional<std::pair<std::int64_t, std::int64_t>> parse_int_pair(std::string_view text);

// An inline-list item (already trimmed) with every ' and " stripped from its
// ends; true when that differs from `text` (keep the item).
bool unquoted_item_differs(std::string_view item, std::string_view text);
// The item with every ' and " stripped from both ends.
std::string_view strip_item_quotes(std::string_view item);

// "people", "places", "events" or "groups" for a path
// Registry/<any>/<kind>/<name>.md (exactly four segments); none otherwise.
std::optional<std::string> entity_kind_of_registry_path(std::string_view path);

}  // namespace qm::decisions
