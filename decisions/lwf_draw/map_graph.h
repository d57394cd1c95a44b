// The graph of a map between two days: the product, the assets that exist by
// the end day, the parties touched by then, the anonymous clusters of the
// tallies, and the edges between them; with sign-ups per week, the counted
// pieces of places, the two view ledes and the checker's problems. The
// network and lifelines drawings read it; the map tool hands it out.
//
//   auto g = map_graph_between(maps::growth_profile(), files, "shop", "2025-01-01", "2025-03-31");
//   for (const GraphNode& n : g->nodes) ...       // product, assets, parties, clusters
//
// Dates are "YYYY-MM-DD" texts compared as text. Building is pure: the same
// records and window always give the same graph in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decisions/maps/map_records.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::lwf_draw {

// The sign-up weeks walked from the start day reach at most this far, so a
// window of centuries cannot make the graph unbounded.
inline constexpr std::int64_t kMaxWeekWalkDays = 3653;

struct ProductNode {
  std::string name;
};

struct PartyEvent {
  std::string date;
  std::string event;
  std::string what;
  std::optional<std::string> via;
  maps::Citation source;
};

struct PartyNode {
  std::string slug;
  std::string name;
  std::string kind;
  std::string sector;
  std::optional<std::string> owner;
  std::uint64_t ring = 0;
  std::string ring_name;
  std::optional<std::string> account;
  std::optional<std::string> first_touch;
  std::optional<std::string> last_touch;
  std::vector<PartyEvent> events;
};

struct AssetNode {
  std::string slug;
  std::string name;
  std::string kind;
  std::string asset_type;
  std::optional<std::string> part_of;  // a node key
  std::string sector;
  std::optional<bool> owned;
  std::optional<std::string> owner;
  std::optional<std::string> url;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::optional<std::string> planned;
  bool one_day = false;
  std::optional<maps::Citation> source;
};

struct ClusterNode {
  std::string name;
  std::string sector;
  std::uint64_t ring = 0;
  std::string ring_name;
  maps::Count count;
  std::string date;
  maps::Citation source;
};

struct GraphNode {
  std::string id;
  std::variant<ProductNode, AssetNode, PartyNode, ClusterNode> body;

  const PartyNode* party() const { return std::get_if<PartyNode>(&body); }
  const AssetNode* asset() const { return std::get_if<AssetNode>(&body); }
  const ClusterNode* cluster() const { return std::get_if<ClusterNode>(&body); }
  bool is_product() const { return std::holds_alternative<ProductNode>(body); }
};

struct GraphEdge {
  std::string kind;  // "part_of", "links_to", "touched", "brought"
  std::string from;
  std::string to;
  std::optional<std::string> date;
  std::optional<std::string> event;
  std::optional<std::string> what;
  std::optional<maps::Count> followed;
  std::optional<std::string> window;
  std::optional<maps::Citation> source;
};

struct WeekCount {
  std::string week;  // the Monday
  maps::Count count;
};

struct CountedPieces {
  std::string place;  // "a:" + the asset's slug
  maps::Count pieces;
  std::string what;
  std::optional<maps::Citation> source;
};

struct MapGraph {
  std::string map;
  std::string from;
  std::string to;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  std::vector<WeekCount> signups_per_week;
  std::vector<CountedPieces> places_collapsed;
  std::optional<maps::Lede> network_lede;
  std::optional<maps::Lede> lifelines_lede;
  std::vector<maps::Problem> problems;
};

MapGraph build_map_graph(const maps::MapRecords& records, std::string_view from, std::string_view to);

// Reads and checks the map of `slug` and builds its graph; absent when the
// map does not exist, a day is no date, or `from` sorts after `to`.
std::optional<MapGraph> map_graph_between(const maps::MapProfile& profile, const maps::VaultFileSet& files,
                                          std::string_view slug, std::string_view from, std::string_view to,
                                          const std::optional<std::vector<std::string>>& lane_keys = std::nullopt);

}  // namespace qm::decisions::lwf_draw
