// The map graph as the map tool hands it out: one indented JSON document
// whose keys, order and nulls are fixed, so agents and the desktop read the
// same shape whatever the graph holds.
//
//   std::string text = map_graph_json(*map_graph_between(profile, files, "shop", from, to));
#pragma once

#include <string>

#include "decisions/lwf_draw/map_graph.h"

namespace qm::decisions::lwf_draw {

// Appends the graph to `out` as indented JSON (two spaces a level).
void write_map_graph_json(const MapGraph& graph, std::string& out);
std::string map_graph_json(const MapGraph& graph);

}  // namespace qm::decisions::lwf_draw
