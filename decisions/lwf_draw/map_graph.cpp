#include "decisions/lwf_draw/map_graph.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "decisions/life_periods.h"
#include "decisions/lwf_draw/conventions.h"
#include "decisions/maps/drawing_inputs.h"

namespace qm::decisions::lwf_draw {
namespace {

using maps::Asset;
using maps::Count;
using maps::LogLine;
using maps::MapRecords;
using maps::Party;

bool is_release(std::string_view word) {
  return word == "sent" || word == "held" || word == "launched" || word == "published";
}

std::optional<std::string> earliest_entry(const Asset& asset, std::string_view to, bool (*keep)(std::string_view)) {
  std::optional<std::string> first;
  for (const LogLine& e : asset.log) {
    if (keep(e.event) && e.date <= to && (!first || e.date < *first)) first = e.date;
  }
  return first;
}

const Asset* find_asset(const std::map<std::string_view, const Asset*>& index, const std::optional<std::string>& slug) {
  if (!slug) return nullptr;
  const auto it = index.find(*slug);
  return it == index.end() ? nullptr : it->second;
}

std::string ring_name_at(const MapRecords& records, std::int64_t position) {
  for (const maps::Ring& r : records.map.rings.rings) {
    if (r.index == position) return r.name;
  }
  return {};
}

// A source of the map named like the sector counts that ring completely.
bool counted_completely(const MapRecords& records, std::string_view sector, std::int64_t ring) {
  for (const maps::SourceLine& s : records.map.sources) {
    if (s.sector == sector && std::find(s.rings.begin(), s.rings.end(), ring) != s.rings.end()) return true;
  }
  return false;
}

std::uint64_t ring_number(std::int64_t position) { return position < 0 ? 0 : static_cast<std::uint64_t>(position); }

void add_assets(const MapRecords& records, std::string_view to, MapGraph& graph, std::set<std::string>& known) {
  std::map<std::string_view, const Asset*> index;
  for (const Asset& a : records.assets) index.emplace(a.slug, &a);
  for (const Asset& a : records.assets) {
    const auto start = earliest_entry(a, to, is_release);
    auto end = earliest_entry(a, to, [](std::string_view w) { return w == "ended" || w == "archived"; });
    if (end && start && *end < *start) end.reset();
    const bool later_entry = std::any_of(a.log.begin(), a.log.end(), [&](const LogLine& e) { return e.date > to; });
    if (!start && !a.planned && later_entry) continue;
    AssetNode node;
    node.slug = a.slug;
    node.name = a.name;
    node.kind = a.kind;
    node.asset_type = a.type;
    node.sector = a.sector;
    node.owned = a.owned;
    node.url = a.url;
    node.start = start;
    node.end = end;
    if (!start) node.planned = a.planned;
    node.owner = a.owner;
    const Asset* parent = find_asset(index, a.part_of);
    if (!node.owner && parent) node.owner = parent->owner;
    if (parent) node.part_of = "a:" + *a.part_of;
    node.one_day = a.type == "post" || a.type == "issue" || a.type == "event";
    if (start) {
      for (const LogLine& e : a.log) {
        if (e.date == *start) {
          node.source = e.source;
          break;
        }
      }
    }
    graph.nodes.push_back({"a:" + a.slug, std::move(node)});
    known.insert(a.slug);
  }
}

GraphEdge make_edge(std::string kind, std::string from, std::string to) {
  GraphEdge e;
  e.kind = std::move(kind);
  e.from = std::move(from);
  e.to = std::move(to);
  return e;
}

GraphEdge touch_edge(std::string kind, std::string from, std::string to, const std::string& date,
                     std::optional<std::string> event, const std::string& what, const maps::Citation& source) {
  GraphEdge e = make_edge(std::move(kind), std::move(from), std::move(to));
  e.date = date;
  e.event = std::move(event);
  e.what = what;
  e.source = source;
  return e;
}

std::string node_key(std::string_view slug) { return slug == "product" ? "product" : "a:" + std::string(slug); }

void add_asset_edges(const MapRecords& records, std::string_view to, const std::set<std::string>& known,
                     MapGraph& graph) {
  for (const Asset& a : records.assets) {
    if (!known.contains(a.slug)) continue;
    if (a.part_of && *a.part_of != "product" && known.contains(*a.part_of)) {
      graph.edges.push_back(make_edge("part_of", "a:" + a.slug, "a:" + *a.part_of));
    }
    std::map<std::string_view, std::vector<const maps::AssetLink*>> groups;
    for (const maps::AssetLink& l : a.links) groups[l.to].push_back(&l);
    for (const auto& [target, links] : groups) {
      if (!known.contains(std::string(target))) continue;
      const maps::AssetLink* best = nullptr;
      for (const maps::AssetLink* l : links) {
        if (!l->window || l->window->second > to) continue;
        const std::uint64_t n = l->followed.value_or(0);
        if (!best || l->window->second > best->window->second ||
            (l->window->second == best->window->second && n >= best->followed.value_or(0))) {
          best = l;
        }
      }
      GraphEdge edge = make_edge("links_to", "a:" + a.slug, node_key(target));
      if (best) {
        edge.followed = Count{"exact", best->followed.value_or(0)};
        edge.window = best->window->first + ".." + best->window->second;
        edge.source = best->source;
      } else {
        edge.source = links.front()->source;
      }
      graph.edges.push_back(std::move(edge));
    }
  }
}

void add_parties(const MapRecords& records, std::string_view from, std::string_view to,
                 const std::set<std::string>& known, MapGraph& graph) {
  std::set<std::string_view> party_slugs;
  for (const Party& p : records.parties) party_slugs.insert(p.slug);
  for (const Party& p : records.parties) {
    const std::vector<const LogLine*> touches = maps::party_events(records.opportunities, p);
    std::optional<std::string> first;
    for (const LogLine* t : touches) {
      if (t->date <= to && (!first || t->date < *first)) first = t->date;
    }
    if (!first) continue;
    PartyNode node;
    const maps::Placement placed = maps::place_party(touches, records.map.rings, to, records.map.returning_window_days);
    node.ring = ring_number(placed.ring);
    node.ring_name = placed.ring_name.empty() ? ring_name_at(records, placed.ring) : placed.ring_name;
    for (const LogLine& e : p.log) {
      if (e.date >= from && e.date <= to) node.events.push_back({e.date, e.event, e.what, e.via, e.source});
    }
    std::stable_sort(node.events.begin(), node.events.end(),
                     [](const PartyEvent& a, const PartyEvent& b) { return a.date < b.date; });
    const auto who = records.who.find(p.who);
    node.name = who == records.who.end() ? p.slug : who->second.name;
    node.account = maps::organisation_party(records, p);
    node.first_touch = first;
    node.last_touch = maps::last_touch(records, p, to);
    node.slug = p.slug;
    node.kind = p.kind;
    node.sector = p.sector;
    node.owner = p.owner;
    graph.nodes.push_back({"p:" + p.slug, std::move(node)});
    for (const LogLine* t : touches) {
      if (!t->via || t->date < from || t->date > to) continue;
      const std::string& via = *t->via;
      if (via != "product" && known.contains(via)) {
        graph.edges.push_back(touch_edge("touched", "p:" + p.slug, "a:" + via, t->date, t->event, t->what, t->source));
      } else if (via != p.slug && party_slugs.contains(via)) {
        graph.edges.push_back(touch_edge("brought", "p:" + via, "p:" + p.slug, t->date, t->event, t->what, t->source));
      }
    }
  }
}

void add_clusters(const MapRecords& records, std::string_view to, const std::set<std::string>& known, MapGraph& graph) {
  using Key = std::tuple<std::string, std::int64_t, std::string>;
  std::map<Key, const maps::Tally*> kept;
  for (const maps::Tally& t : records.tallies) {
    if (t.date > to) continue;
    const maps::Tally*& slot = kept[Key{t.sector, t.ring, t.source.scheme + ":" + t.source.reference}];
    if (!slot || t.date >= slot->date) slot = &t;
  }
  std::map<std::string, std::uint64_t> seen;
  for (const auto& [key, t] : kept) {
    const std::string ring_name = ring_name_at(records, t->ring);
    std::string id =
        "c:" + t->sector + "-" + maps::drawing_id_slug(ring_name) + "-" + maps::drawing_id_slug(t->source.scheme);
    const std::uint64_t n = ++seen[id];
    if (n > 1) id += "-" + std::to_string(n);
    if (t->via && *t->via != "product" && known.contains(*t->via)) {
      graph.edges.push_back(touch_edge("touched", id, "a:" + *t->via, t->date, std::nullopt, t->what, t->source));
    }
    ClusterNode node{.name = t->what,
                     .sector = t->sector,
                     .ring = ring_number(t->ring),
                     .ring_name = ring_name,
                     .count = Count{counted_completely(records, t->sector, t->ring) ? "exact" : "at_least", t->count},
                     .date = t->date,
                     .source = t->source};
    graph.nodes.push_back({std::move(id), std::move(node)});
  }
}

void add_signups(const MapRecords& records, std::string_view from, std::string_view to, MapGraph& graph) {
  const auto first_day = parse_iso_date(from);
  const auto last_day = parse_iso_date(to);
  if (!first_day || !last_day) return;
  std::optional<std::int64_t> ring;
  for (const maps::Ring& r : records.map.rings.rings) {
    if (std::find(r.events.begin(), r.events.end(), "signed_up") != r.events.end()) {
      ring = r.index;
      break;
    }
  }
  if (!ring) return;
  const auto monday_of = [](std::int64_t day) {
    const CivilDate d = add_days(CivilDate{1970, 1, 1}, day);
    return day - static_cast<std::int64_t>(weekday_index(d));
  };
  std::map<std::pair<std::int64_t, std::string_view>, std::uint64_t> counted;
  for (const Party& p : records.parties) {
    for (const LogLine& e : p.log) {
      if (e.event != "signed_up") continue;
      const auto day = parse_iso_date(e.date);
      if (!day || *day < *first_day || *day > *last_day) continue;
      std::uint64_t& n = counted[{monday_of(*day), p.sector}];
      n = saturating_add(n, 1);
    }
  }
  const std::vector<std::string>& lanes = records.map.rings.profile.sectors;
  const std::int64_t first_monday = monday_of(*first_day);
  const std::int64_t last = std::min(*last_day, first_monday + kMaxWeekWalkDays);
  for (std::int64_t monday = first_monday; monday <= last; monday += 7) {
    std::uint64_t sum = 0;
    bool all_exact = true;
    bool any_known = false;
    for (const std::string& lane : lanes) {
      const auto it = counted.find({monday, lane});
      const std::uint64_t d = it == counted.end() ? 0 : it->second;
      sum = saturating_add(sum, d);
      if (counted_completely(records, lane, *ring)) {
        any_known = true;
      } else {
        all_exact = false;
        if (d > 0) any_known = true;
      }
    }
    Count count{"unknown", std::nullopt};
    if (all_exact) {
      count = {"exact", sum};
    } else if (any_known && sum > 0) {
      count = {"at_least", sum};
    }
    graph.signups_per_week.push_back({format_ymd(add_days(CivilDate{1970, 1, 1}, monday)), count});
  }
}

}  // namespace

MapGraph build_map_graph(const MapRecords& records, std::string_view from, std::string_view to) {
  MapGraph graph;
  graph.map = records.map.slug;
  graph.from = from;
  graph.to = to;
  graph.nodes.push_back({"product", ProductNode{records.map.name}});
  std::set<std::string> known{"product"};
  add_assets(records, to, graph, known);
  add_asset_edges(records, to, known, graph);
  add_parties(records, from, to, known, graph);
  add_clusters(records, to, known, graph);
  add_signups(records, from, to, graph);
  for (const Asset& a : records.assets) {
    if (!known.contains(a.slug) || !a.pieces) continue;
    graph.places_collapsed.push_back(
        {"a:" + a.slug, Count{"exact", a.pieces->count}, a.pieces->what, a.pieces->source});
  }
  if (const auto it = records.map.view_ledes.find("network"); it != records.map.view_ledes.end()) {
    graph.network_lede = it->second;
  }
  if (const auto it = records.map.view_ledes.find("lifelines"); it != records.map.view_ledes.end()) {
    graph.lifelines_lede = it->second;
  }
  for (const maps::MapDoubt& d : records.doubts) graph.problems.push_back({d.about, d.line, d.what});
  return graph;
}

std::optional<MapGraph> map_graph_between(const maps::MapProfile& profile, const maps::VaultFileSet& files,
                                          std::string_view slug, std::string_view from, std::string_view to,
                                          const std::optional<std::vector<std::string>>& lane_keys) {
  if (!parse_iso_date(from) || !parse_iso_date(to) || from > to) return std::nullopt;
  const auto folder = maps::read_map_folder(profile, files, slug);
  if (!folder) return std::nullopt;
  return build_map_graph(maps::check_map_folder(profile, *folder, lane_keys), from, to);
}

}  // namespace qm::decisions::lwf_draw
