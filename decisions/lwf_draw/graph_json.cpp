#include "decisions/lwf_draw/graph_json.h"

#include "codec/json_writer.h"

namespace qm::decisions::lwf_draw {

namespace {

using maps::Citation;
using maps::Count;

void text_or_null(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value)
    w.string(*value);
  else
    w.null();
}

void text(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void write_count(json::Writer& w, const Count& count) {
  w.begin_object();
  text(w, "state", count.state);
  w.key("n");
  if (count.state != "unknown" && count.n)
    w.u64(*count.n);
  else
    w.null();
  w.end_object();
}

void write_citation(json::Writer& w, const Citation& source) {
  w.begin_object();
  text(w, "scheme", source.scheme);
  text(w, "reference", source.reference);
  text_or_null(w, "read", source.read);
  w.end_object();
}

void citation_or_null(json::Writer& w, std::string_view key, const std::optional<Citation>& source) {
  w.key(key);
  if (source)
    write_citation(w, *source);
  else
    w.null();
}

void write_node(json::Writer& w, const GraphNode& node) {
  w.begin_object();
  if (std::holds_alternative<ProductNode>(node.body)) {
    text(w, "type", "product");
    text(w, "id", node.id);
    text(w, "name", std::get<ProductNode>(node.body).name);
  } else if (const PartyNode* p = node.party()) {
    text(w, "type", "party");
    text(w, "id", node.id);
    text(w, "slug", p->slug);
    text(w, "name", p->name);
    text(w, "kind", p->kind);
    text(w, "sector", p->sector);
    text_or_null(w, "owner", p->owner);
    w.key("ring");
    w.u64(p->ring);
    text(w, "ring_name", p->ring_name);
    text_or_null(w, "account", p->account);
    text_or_null(w, "first_touch", p->first_touch);
    text_or_null(w, "last_touch", p->last_touch);
    w.key("events");
    w.begin_array();
    for (const PartyEvent& e : p->events) {
      w.begin_object();
      text(w, "date", e.date);
      text(w, "event", e.event);
      text(w, "what", e.what);
      if (e.via) text(w, "via", *e.via);
      w.key("source");
      write_citation(w, e.source);
      w.end_object();
    }
    w.end_array();
  } else if (const AssetNode* a = node.asset()) {
    text(w, "type", "asset");
    text(w, "id", node.id);
    text(w, "slug", a->slug);
    text(w, "name", a->name);
    text(w, "kind", a->kind);
    text(w, "asset_type", a->asset_type);
    text_or_null(w, "part_of", a->part_of);
    text(w, "sector", a->sector);
    w.key("owned");
    w.boolean(a->owned.value_or(true));
    text_or_null(w, "owner", a->owner);
    text_or_null(w, "url", a->url);
    text_or_null(w, "start", a->start);
    text_or_null(w, "end", a->end);
    text_or_null(w, "planned", a->planned);
    w.key("one_day");
    w.boolean(a->one_day);
    citation_or_null(w, "source", a->source);
  } else if (const ClusterNode* c = node.cluster()) {
    text(w, "type", "cluster");
    text(w, "id", node.id);
    text(w, "name", c->name);
    text(w, "sector", c->sector);
    w.key("ring");
    w.u64(c->ring);
    text(w, "ring_name", c->ring_name);
    w.key("count");
    write_count(w, c->count);
    text(w, "date", c->date);
    w.key("source");
    write_citation(w, c->source);
  }
  w.end_object();
}

void write_edge(json::Writer& w, const GraphEdge& e) {
  w.begin_object();
  text(w, "kind", e.kind);
  text(w, "from", e.from);
  text(w, "to", e.to);
  if (e.date) text(w, "date", *e.date);
  if (e.event) text(w, "event", *e.event);
  if (e.what) text(w, "what", *e.what);
  if (e.followed) {
    w.key("followed");
    write_count(w, *e.followed);
  }
  if (e.window) text(w, "window", *e.window);
  if (e.source) {
    w.key("source");
    write_citation(w, *e.source);
  }
  w.end_object();
}

void lede_or_null(json::Writer& w, std::string_view key, const std::optional<maps::Lede>& lede) {
  w.key(key);
  if (!lede) {
    w.null();
    return;
  }
  w.begin_object();
  text(w, "date", lede->date);
  text(w, "text", lede->text);
  w.end_object();
}

}  // namespace

void write_map_graph_json(const MapGraph& graph, std::string& out) {
  json::Writer w(out, json::Layout::pretty);
  w.begin_object();
  text(w, "map", graph.map);
  text(w, "from", graph.from);
  text(w, "to", graph.to);
  w.key("nodes");
  w.begin_array();
  for (const GraphNode& node : graph.nodes) write_node(w, node);
  w.end_array();
  w.key("edges");
  w.begin_array();
  for (const GraphEdge& edge : graph.edges) write_edge(w, edge);
  w.end_array();
  w.key("signups_per_week");
  w.begin_array();
  for (const WeekCount& week : graph.signups_per_week) {
    w.begin_object();
    text(w, "week", week.week);
    w.key("count");
    write_count(w, week.count);
    w.end_object();
  }
  w.end_array();
  w.key("places_collapsed");
  w.begin_array();
  for (const CountedPieces& place : graph.places_collapsed) {
    w.begin_object();
    text(w, "place", place.place);
    w.key("pieces");
    write_count(w, place.pieces);
    text(w, "what", place.what);
    citation_or_null(w, "source", place.source);
    w.end_object();
  }
  w.end_array();
  lede_or_null(w, "network_lede", graph.network_lede);
  lede_or_null(w, "lifelines_lede", graph.lifelines_lede);
  w.key("problems");
  w.begin_array();
  for (const maps::Problem& problem : graph.problems) {
    w.begin_object();
    text(w, "file", problem.file);
    w.key("line");
    if (problem.line)
      w.i64(*problem.line);
    else
      w.null();
    text(w, "message", problem.message);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string map_graph_json(const MapGraph& graph) {
  std::string out;
  write_map_graph_json(graph, out);
  return out;
}

}  // namespace qm::decisions::lwf_draw
