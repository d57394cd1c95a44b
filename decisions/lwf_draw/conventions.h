// What every map drawing shares: colours named by palette role (the page's
// stylesheet supplies the values), the font references, the text of a count
// estimate, and the radar selection the page sends back.
//
//   out += "<rect fill=\"" + role_var(Role::paperDeep) + "\"/>";   // var(--map-paper-deep)
//   auto picked = parse_selection(opts.selection);                  // absent when malformed
//
// Texts and numbers go through `xml_escape` and `svg_number` (centre.h).
// Roles are an enumeration, so no map data can name a colour the palette
// lacks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "codec/json_value.h"
#include "decisions/lwf_draw/centre.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::lwf_draw {

enum class Role {
  paper,
  paperDeep,
  document,
  ink,
  inkBody,
  inkSoft,
  inkMuted,
  rule,
  ruleStrong,
  act,
  actLine,
  actTint,
  actOnFill,
  risk,
  signal,
  outward,
  outwardTint,
  outwardLine,
  mapNew,
  owe,
  wantsYouInk,
  radarInner,
};

// The role names in palette order, as the stylesheet knows them.
inline constexpr std::array<std::string_view, 22> kRoleNames = {
    "paper",       "paperDeep",   "document", "ink",     "inkBody",     "inkSoft",   "inkMuted", "rule",
    "ruleStrong",  "act",         "actLine",  "actTint", "actOnFill",   "risk",      "signal",   "outward",
    "outwardTint", "outwardLine", "mapNew",   "owe",     "wantsYouInk", "radarInner"};

std::string_view role_name(Role role);
// The role of a name, case-sensitive; absent for a name outside the palette.
std::optional<Role> role_named(std::string_view name);
// "--map-" and the role name with every capital as "-" and its lower case.
std::string role_css_name(Role role);
// "var(--map-...)".
std::string role_var(Role role);

inline constexpr std::string_view kFontSerif = "var(--map-serif, var(--map-sans))";
inline constexpr std::string_view kFontMono = "var(--map-mono)";
inline constexpr std::string_view kFontSans = "var(--map-sans)";

// A ring number, or the inner band.
struct Band {
  std::optional<std::uint64_t> ring;  // absent: the inner band
  static Band inner() { return {}; }
  static Band of_ring(std::uint64_t n) { return {n}; }
  bool is_inner() const { return !ring; }
  friend bool operator==(const Band&, const Band&) = default;
};
// "inner" or the ring number, as `data-band` carries it.
std::string band_text(const Band& band);

struct PickedCell {
  Band band;
  std::string sector;
  std::optional<std::string> owner;
  friend bool operator==(const PickedCell&, const PickedCell&) = default;
};
struct PickedCentre {
  friend bool operator==(const PickedCentre&, const PickedCentre&) = default;
};
struct PickedMarket {
  friend bool operator==(const PickedMarket&, const PickedMarket&) = default;
};
using Selection = std::variant<PickedCell, PickedCentre, PickedMarket>;

// The page's selection object ({"hit": "cell"|"centre"|"market", ...});
// anything malformed is no selection.
std::optional<Selection> parse_selection(const json::Value& value);

// "12", "≥12" or "?".
std::string count_text(const maps::Count& count);
std::string count_text(const std::optional<maps::Count>& count);

// 32-bit FNV-1a over the Unicode scalar values of a text (not its bytes):
// the stable hash that spreads dots and parties over their sectors.
std::uint32_t fnv1a_scalars(std::string_view text);

// Counts added without wrapping: the sum stops at the largest number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace qm::decisions::lwf_draw
