// Where the nodes of a map's graph sit on the circular plan of the graph
// views: the product in the centre, places and assets on inner rings of
// their channel's sector, pieces around their place (the rest summed up in
// a "more" bubble), clusters and parties outside; and where each label goes
// so that labels do not cover each other. Draws nothing.
//
//   GraphLayout plan = graph_layout(index, sectors, members, parties, pinned, false, texts);
//   const PlacedNode& p = plan.positions.at("a:blog");
//
// Angles are degrees clockwise from straight up; y grows downward. Text
// widths are estimated from character counts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decisions/lwf_draw/graph_nodes.h"

namespace qm::decisions::lwf_draw {

struct GraphSector {
  std::string channel;
  std::optional<std::string> member;
  double start = 0;
  double end = 0;
};

struct PlacedNode {
  std::string key;
  double x = 0;
  double y = 0;
  double angle = 0;
};

struct LabelSpot {
  double x = 0;
  double y = 0;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  int anchor = 0;  // 0 start, 1 end, 2 middle
};

struct MoreMarker {
  std::string place;
  std::int64_t hidden = 0;
  double x = 0;
  double y = 0;
  bool unknown_count = false;
};

struct GraphLayout {
  std::vector<MoreMarker> more_markers;
  std::map<std::string, PlacedNode> positions;
  std::map<std::string, std::vector<std::string>> shown_pieces;
  std::map<std::string, LabelSpot> label_anchors;
};

std::vector<GraphSector> graph_sectors(const std::vector<std::string>& channels,
                                       const std::vector<std::string>& team_members);
std::vector<const NodeView*> nodes_of_kind(const std::vector<NodeView>& nodes, std::string_view kind);
std::optional<GraphSector> node_sector(const std::vector<GraphSector>& sectors, const NodeView& node);

GraphLayout graph_layout(const NodeIndex& index, const std::vector<std::string>& channels,
                         const std::vector<std::string>& team_members,
                         const std::optional<std::set<std::string>>& placed_parties,
                         const std::set<std::string>& pinned, bool show_archived, const maps::GraphTexts& texts);

}  // namespace qm::decisions::lwf_draw
