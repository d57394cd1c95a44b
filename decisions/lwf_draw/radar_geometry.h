// The numbers behind the radar drawing, apart from its SVG: the rings as
// bands of radii, the angular spans of the sectors (the team sector split
// per member), the annular path of a cell, the figure a cell shows, the
// recent moves and stuck parties per ring, and the dots with their stable
// jitter. All are pure functions of a map's state on a day.
//
//   for (const RadarSpan& s : radar_spans(state.summary.sectors, team_members(state)))
//     for (const RadarBand& b : radar_bands(is_life, inner_open))
//       path = annular_sector_path(b.r_in, b.r_out, s.start, s.end);
//
// Angles are degrees clockwise from straight up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/lwf_draw/conventions.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::lwf_draw {

struct RadarBand {
  Band band;
  double r_in = 0;
  double r_out = 0;
};

// Outermost first. A life map has five rings; a growth map four rings and
// an inner band for rings 5 to 8, or all nine rings when the inner band is
// open.
std::vector<RadarBand> radar_bands(bool is_life, bool inner_open);
RadarBand band_of_ring(std::uint64_t ring, bool is_life, bool inner_open);
bool is_life_map(const maps::MapScreen& state);

struct RadarSpan {
  std::string sector;
  std::optional<std::string> owner;
  double start = 0;
  double end = 0;
};

// The sorted, distinct owner names of the team cells.
std::vector<std::string> team_members(const maps::MapScreen& state);
std::vector<RadarSpan> radar_spans(const std::vector<std::string>& sectors, const std::vector<std::string>& members);
std::string annular_sector_path(double r_in, double r_out, double a0, double a1);

std::uint64_t cell_named_count(const maps::MapScreen& state, std::string_view sector, bool inner, std::int64_t ring);
maps::Count cell_estimate(const maps::MapScreen& state, std::string_view sector, std::int64_t ring,
                          const std::optional<std::string>& owner);

struct CellFigure {
  std::string text;
  std::uint64_t paying = 0;
  bool unknown = false;
  bool muted = false;
};
CellFigure cell_figure(const maps::MapScreen& state, std::string_view sector, const Band& band,
                       const std::optional<std::string>& owner, const std::optional<std::string>& kind);

std::map<std::int64_t, std::uint64_t> moves_by_ring(const maps::MapScreen& state, std::string_view sector);
std::map<std::int64_t, std::uint64_t> stuck_by_ring(const maps::MapScreen& state, std::string_view sector);

enum class DotKind { Moved = 0, New = 1, Stuck = 2, Listed = 3 };

struct RadarDot {
  std::optional<std::int64_t> ring_before;
  std::string slug;
  std::string name;
  std::string sector;
  std::optional<std::string> owner;
  std::int64_t ring = 0;
  double jitter = 0.5;
  DotKind dot_kind = DotKind::Listed;
};

std::vector<RadarDot> radar_dots(const maps::MapScreen& state, const std::set<std::string>& listed);
// In [0.2, 0.8): the same slug always lands at the same spot of its cell.
double dot_jitter(std::string_view slug);
// A life map lists its pinned parties and the 40 that stand farthest in.
std::set<std::string> life_listed_names(const maps::MapScreen& state,
                                        const std::optional<std::vector<std::string>>& pin);

}  // namespace qm::decisions::lwf_draw
