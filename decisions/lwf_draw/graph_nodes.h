// The graph views read every node of a map's graph through one record, the
// node view, found by key in the node index; and share a few selections:
// the parties of an asset and its weight, the neighbourhood that stays in
// view around a focused node, the start of the views' time window, node
// captions and clipped names.
//
//   NodeIndex index = node_index(graph);               // views borrow from `graph`
//   auto keep = focus_neighbourhood(index, "p:ann");   // ann, what she touched, "product"
//
// A node view never outlives the graph it was made from.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/life_periods.h"
#include "decisions/lwf_draw/map_graph.h"
#include "decisions/maps/drawing_inputs.h"

namespace qm::decisions::lwf_draw {

struct NodeView {
  std::optional<maps::Count> count;
  std::string_view kind = "product";  // "product", "party", "asset", "cluster"
  std::string_view key;
  std::string_view label;
  const std::vector<PartyEvent>* events = nullptr;  // parties only
  std::optional<std::string_view> slug;
  std::optional<std::string_view> asset_kind;
  std::optional<std::string_view> asset_type;
  std::optional<std::string_view> part_of;
  std::optional<std::string_view> channel;
  std::optional<std::string_view> owner;
  std::optional<std::string_view> launched;
  std::optional<std::string_view> archived;
  std::optional<std::string_view> planned;
  std::optional<std::string_view> subtitle;
  std::optional<std::string_view> account;
  std::optional<std::string_view> first_touch;
  std::optional<bool> owned;
  std::optional<bool> one_day;

  const std::vector<PartyEvent>& party_events() const;
};

struct NodeIndex {
  const MapGraph* graph = nullptr;
  std::vector<NodeView> views;
  std::map<std::string_view, size_t> by_key;  // the first node of a key

  const NodeView* find(std::string_view key) const;
};

NodeView node_view(const GraphNode& node);
NodeIndex node_index(const MapGraph& graph);
// "a:<name>" when that is a node, else "p:<name>" when that is one.
std::optional<std::string> node_key_of(const NodeIndex& index, std::string_view name);
std::set<std::string> asset_parties(const NodeIndex& index, std::string_view key);
std::uint64_t asset_weight(const NodeIndex& index, std::string_view key);
std::set<std::string> focus_neighbourhood(const NodeIndex& index, std::string_view key);
// The first day of the month eight months before today's; a today that is
// no date comes back unchanged.
std::string window_start(std::string_view today);
// The calendar date of a day counted from 1970-01-01.
CivilDate day_date(std::int64_t day);
// A party's first word; every other node's whole label.
std::string_view short_name(const NodeView& node);

// The small second line of a node's label.
std::string node_caption(const NodeView& node, const maps::GraphTexts& texts);
// At most `max` characters, the last an ellipsis when cut.
std::string clip_chars(std::string_view text, size_t max);

}  // namespace qm::decisions::lwf_draw
