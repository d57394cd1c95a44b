#include "decisions/lwf_draw/graph_nodes.h"

#include "base/text.h"
#include "decisions/lwf_draw/conventions.h"
#include "decisions/life_periods.h"
#include "decisions/maps/drawing_inputs.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"

namespace qm::decisions::lwf_draw {
namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

bool counted(const std::optional<maps::Count>& c) {
  return c && c->n && (c->state == "exact" || c->state == "at_least");
}

}  // namespace

const std::vector<PartyEvent>& NodeView::party_events() const {
  static const std::vector<PartyEvent> none;
  return events ? *events : none;
}

const NodeView* NodeIndex::find(std::string_view key) const {
  const auto it = by_key.find(key);
  return it == by_key.end() ? nullptr : &views[it->second];
}

NodeView node_view(const GraphNode& node) {
  NodeView v;
  v.key = node.id;
  if (const auto* p = std::get_if<ProductNode>(&node.body)) {
    v.label = p->name;
  } else if (const PartyNode* party = node.party()) {
    v.kind = "party";
    v.label = party->name;
    v.events = &party->events;
    v.slug = party->slug;
    v.asset_kind = party->kind;
    v.channel = party->sector;
    v.owner = view_of(party->owner);
    v.subtitle = party->ring_name;
    v.account = view_of(party->account);
    v.first_touch = view_of(party->first_touch);
  } else if (const AssetNode* a = node.asset()) {
    v.kind = "asset";
    v.label = a->name;
    v.slug = a->slug;
    v.asset_kind = a->kind;
    v.asset_type = a->asset_type;
    v.part_of = view_of(a->part_of);
    v.channel = a->sector;
    v.owner = view_of(a->owner);
    v.launched = view_of(a->start);
    v.archived = view_of(a->end);
    v.planned = view_of(a->planned);
    v.owned = a->owned;
    v.one_day = a->one_day;
  } else if (const ClusterNode* c = node.cluster()) {
    v.kind = "cluster";
    v.label = c->name;
    v.count = c->count;
    v.channel = c->sector;
    v.subtitle = c->ring_name;
  }
  return v;
}

NodeIndex node_index(const MapGraph& graph) {
  NodeIndex index;
  index.graph = &graph;
  index.views.reserve(graph.nodes.size());
  for (const GraphNode& n : graph.nodes) index.views.push_back(node_view(n));
  for (size_t i = 0; i < index.views.size(); ++i) index.by_key.emplace(index.views[i].key, i);
  return index;
}

std::optional<std::string> node_key_of(const NodeIndex& index, std::string_view name) {
  for (std::string_view prefix : {"a:", "p:"}) {
    std::string key = std::string(prefix) + std::string(name);
    if (index.by_key.contains(key)) return key;
  }
  return std::nullopt;
}

std::set<std::string> asset_parties(const NodeIndex& index, std::string_view key) {
  std::set<std::string> out;
  for (std::string& k : maps::touching_party_keys(index.graph->edges, key)) out.insert(std::move(k));
  const std::string_view name = key.size() >= 2 && key.starts_with("a:") ? key.substr(2) : key;
  for (const NodeView& v : index.views) {
    if (v.kind != "party") continue;
    for (const PartyEvent& e : v.party_events()) {
      if (e.via && *e.via == name) {
        out.emplace(v.key);
        break;
      }
    }
  }
  return out;
}

std::uint64_t asset_weight(const NodeIndex& index, std::string_view key) {
  std::uint64_t weight = asset_parties(index, key).size();
  for (const GraphEdge& e : index.graph->edges) {
    if (e.kind == "links_to" && e.from == key && counted(e.followed)) weight = saturating_add(weight, *e.followed->n);
  }
  return weight;
}

std::set<std::string> focus_neighbourhood(const NodeIndex& index, std::string_view key) {
  std::set<std::string> out{std::string(key)};
  const std::vector<GraphEdge>& edges = index.graph->edges;
  const std::string_view head = key.size() >= 2 ? key.substr(0, 2) : std::string_view();
  if (head == "p:") {
    const NodeView* p = index.find(key);
    if (!p) return out;
    for (const GraphEdge& e : edges) {
      if (e.kind != "touched" && e.kind != "brought") continue;
      if (e.from == key) {
        out.insert(e.to);
      } else if (e.to == key) {
        out.insert(e.from);
      }
    }
    for (const PartyEvent& e : p->party_events()) {
      if (!e.via) continue;
      if (auto k = node_key_of(index, *e.via)) out.insert(std::move(*k));
    }
    if (p->account) out.insert("p:" + std::string(*p->account));
    const std::string_view own = key.substr(2);
    for (const NodeView& v : index.views) {
      if (v.kind == "party" && v.account && *v.account == own) out.emplace(v.key);
    }
  } else if (head == "a:") {
    for (const std::string& k : asset_parties(index, key)) out.insert(k);
    for (const GraphEdge& e : edges) {
      if (e.kind == "touched" && e.to == key) out.insert(e.from);
      if (e.kind == "links_to" && e.from == key) out.insert(e.to);
      if (e.kind == "links_to" && e.to == key) out.insert(e.from);
    }
    if (const NodeView* a = index.find(key); a && a->part_of) out.emplace(*a->part_of);
    for (const NodeView& v : index.views) {
      if (v.kind == "asset" && v.part_of && *v.part_of == key) out.emplace(v.key);
    }
  } else if (head == "c:") {
    for (const GraphEdge& e : edges) {
      if (e.kind == "touched" && e.from == key) out.insert(e.to);
    }
  }
  out.insert("product");
  return out;
}

std::string window_start(std::string_view today) {
  const auto day = parse_iso_date(today.substr(0, std::min<size_t>(today.size(), 10)));
  if (!day) return std::string(today);
  const CivilDate d = day_date(*day);
  const std::int64_t c = 12 * static_cast<std::int64_t>(d.year) + static_cast<std::int64_t>(d.month) - 9;
  const std::int64_t year = c >= 0 ? c / 12 : (c - 11) / 12;
  const std::int64_t month = c - 12 * year + 1;
  return format_ymd(CivilDate{static_cast<std::int32_t>(year), static_cast<unsigned>(month), 1});
}

CivilDate day_date(std::int64_t day) { return add_days(CivilDate{1970, 1, 1}, day); }

std::string_view short_name(const NodeView& node) {
  if (node.kind != "party") return node.label;
  for (std::string_view piece : split_on(node.label, ' ')) {
    if (!piece.empty()) return piece;
  }
  return node.label;
}

std::string node_caption(const NodeView& node, const maps::GraphTexts& texts) {
  if (node.kind == "cluster") return texts.anonymous_party;
  if (node.kind == "party") return std::string(node.subtitle.value_or(""));
  std::string caption(node.asset_type.value_or(node.asset_kind.value_or("")));
  if (!node.launched && node.planned) caption = fill_placeholders(texts.planned_item, {{"kind", caption}});
  if (node.archived && node.one_day != true) caption = fill_placeholders(texts.archived_item, {{"kind", caption}});
  if (node.owned == false) caption = fill_placeholders(texts.item_not_owned, {{"kind", caption}});
  return caption;
}

std::string clip_chars(std::string_view text, size_t max) {
  if (base::utf8_length(text) <= max || max == 0) return std::string(text);
  size_t i = 0;
  for (size_t k = 0; k + 1 < max; ++k) i += base::decode_utf8_at(text, i).len;
  return std::string(text.substr(0, i)) + "\u2026";
}

}  // namespace qm::decisions::lwf_draw
