// A map's to-do list by party as of a day: for every placed party the one
// next step due with it (its own, a member's, or an open deal's naming it or
// a member), classed overdue, dated or undated; and a row for a party with
// no step that may be contacted. Sorted for a board.
//
//   for (const NextAction& a : next_actions(records, "2025-03-10")) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

enum class When { overdue, dated, undated, no_step };

struct NextAction {
  std::string slug;
  std::string name;
  std::uint64_t ring = 0;
  std::string ring_name;
  When when = When::no_step;
  std::optional<std::string> next_step;
  std::optional<std::string> due;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> deal;
  std::optional<std::string> last_touch;
};

class MapLookup;
struct PlacedParty;

std::vector<NextAction> next_actions(const MapLookup& map, std::string_view today);
// The same from the placed parties of the day, already at hand.
std::vector<NextAction> next_actions(const MapLookup& map, const std::vector<PlacedParty>& placed,
                                     std::string_view today);

}  // namespace qm::decisions::maps
