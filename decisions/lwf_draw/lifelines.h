// The lifelines view of a map: a time chart with a month (or week) axis,
// the future shaded right of today, sign-ups per week, and one row per
// asset, place and party grouped by sector, each a line over the window
// with its launches, ends and touches.
//
//   LifelinesOpts opts = lifelines_opts(screen);   // then focus, expanded, ...
//   std::string svg = draw_lifelines(graph, opts, maps::graph_texts(vocabulary));
//
// Pure; whatever the names hold, the text is well-formed XML. Rows carry
// data-party, data-expand and data-asset for the page.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "decisions/lwf_draw/graph_nodes.h"
#include "decisions/maps/drawing_inputs.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::lwf_draw {

// The chart never reaches further than this past the day it is drawn for,
// whatever dates planned assets carry.
inline constexpr std::int64_t kMaxLifelinesAheadDays = 3 * 366;

struct LifelinesOpts {
  std::optional<std::set<std::string>> focus;
  std::vector<std::string> sectors;
  std::vector<std::string> team;
  std::optional<std::string> focus_party;
  std::optional<std::string> as_of;
  std::set<std::string> expanded;
  bool show_people = false;
  // The title of the sign-up row; the map kind's vocabulary names it.
  std::string signup_title = "Sign-ups";
};

LifelinesOpts lifelines_opts(const maps::MapScreen& state);

struct TimeRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool weekly = false;
};
std::optional<TimeRange> time_range(const NodeIndex& index, std::string_view as_of,
                                    const std::optional<std::string>& focus_party);

struct SectorHeader {
  std::string sector;
};
struct AssetRow {
  std::string key;
  bool nested = false;
};
struct MoreRow {
  std::string place;
  std::uint64_t hidden = 0;
};
struct CountedRow {
  std::string place;
  std::string what;
  std::uint64_t count = 0;
};
struct PeopleHeader {};
struct PartyRow {
  std::string key;
};
using LifelineRow = std::variant<SectorHeader, AssetRow, MoreRow, CountedRow, PeopleHeader, PartyRow>;

std::vector<LifelineRow> lifeline_rows(const NodeIndex& index, const std::vector<std::string>& sectors,
                                       const std::map<std::string, std::vector<std::string>>& shown_pieces,
                                       const std::set<std::string>& expanded, const std::vector<std::string>& parties);

struct AssetMark {
  std::string party;
  std::string date;
  std::optional<std::string> what;
};
std::vector<AssetMark> asset_marks(const NodeIndex& index, std::string_view key);

std::string draw_lifelines(const MapGraph& graph, const LifelinesOpts& opts, const maps::GraphTexts& texts);

}  // namespace qm::decisions::lwf_draw
