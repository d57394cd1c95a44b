// The network view of a map: the product in the centre, the map's sectors as
// wedges, and the places, pieces, clusters and parties with the relations
// between them, as one SVG text. Focusing a party dims what lies outside its
// neighbourhood.
//
//   NetworkOpts opts{.sectors = summary.sectors};
//   std::string svg = draw_network(graph, opts, maps::graph_texts(vocabulary));
//
// Pure: the same graph and options always give the same bytes; whatever the
// names hold, the text is well-formed XML. Pressable groups carry
// data-party, data-asset, data-cluster, data-more and data-sector.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decisions/lwf_draw/map_graph.h"
#include "decisions/maps/drawing_inputs.h"

namespace qm::decisions::lwf_draw {

struct NetworkOpts {
  std::optional<std::set<std::string>> focus;
  std::vector<std::string> sectors;
  std::vector<std::string> team_members;
  std::vector<std::string> unseen;
  std::optional<std::string> as_of;
  std::optional<std::string> logo;
  bool show_people = false;
  bool show_archived = false;
};

// The transparent press target of a node group.
std::string hit_circle(double x, double y);

std::string draw_network(const MapGraph& graph, const NetworkOpts& opts, const maps::GraphTexts& texts);

}  // namespace qm::decisions::lwf_draw
