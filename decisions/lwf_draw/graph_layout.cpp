#include "decisions/lwf_draw/graph_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/lwf_draw/conventions.h"
#include "decisions/lwf_draw/radar_geometry.h"
#include "decisions/text_tables.h"

namespace qm::decisions::lwf_draw {
namespace {

struct Box {
  double x0, y0, x1, y1;
};

bool overlaps(const Box& a, const Box& b) { return a.x1 > b.x0 && a.x0 < b.x1 && a.y1 > b.y0 && a.y0 < b.y1; }

struct Occupied {
  std::vector<Box> boxes;
  bool free(const Box& b) const {
    return std::none_of(boxes.begin(), boxes.end(), [&](const Box& o) { return overlaps(b, o); });
  }
  void take(const Box& b) { boxes.push_back(b); }
};

double chars(std::string_view text) { return static_cast<double>(base::utf8_length(text)); }

double rad(double deg) { return deg * std::numbers::pi / 180.0; }

PlacedNode placed(std::string_view key, double r, double angle) {
  return {std::string(key), r * std::sin(rad(angle)), -r * std::cos(rad(angle)), angle};
}

bool same_sector(const GraphSector& a, const GraphSector& b) {
  return a.channel == b.channel && a.member == b.member && a.start == b.start && a.end == b.end;
}

std::string_view date_key(const NodeView& n) { return n.launched.value_or(n.planned.value_or("")); }

LabelSpot spot(double x, double y, const Box& b, int anchor) { return {x, y, b.x0, b.y0, b.x1, b.y1, anchor}; }

const CountedPieces* counted_pieces(const MapGraph& graph, std::string_view place) {
  for (const CountedPieces& c : graph.places_collapsed) {
    if (c.place == place) return &c;
  }
  return nullptr;
}

}  // namespace

std::vector<GraphSector> graph_sectors(const std::vector<std::string>& channels,
                                       const std::vector<std::string>& team_members) {
  // The same sectors as the radar's: the team split per member.
  std::vector<GraphSector> out;
  for (RadarSpan& s : radar_spans(channels, team_members)) {
    out.push_back({std::move(s.sector), std::move(s.owner), s.start, s.end});
  }
  return out;
}

std::vector<const NodeView*> nodes_of_kind(const std::vector<NodeView>& nodes, std::string_view kind) {
  std::vector<const NodeView*> out;
  for (const NodeView& n : nodes) {
    if (n.kind == kind) out.push_back(&n);
  }
  return out;
}

std::optional<GraphSector> node_sector(const std::vector<GraphSector>& sectors, const NodeView& node) {
  if (sectors.empty() || !node.channel) return std::nullopt;
  for (const GraphSector& s : sectors) {
    if (s.channel != *node.channel) continue;
    if (node.owner ? (!s.member || *s.member == *node.owner) : !s.member) return s;
  }
  for (const GraphSector& s : sectors) {
    if (s.channel == *node.channel) return s;
  }
  return std::nullopt;
}

namespace {

// Each asset's weight, computed once per layout.
class AssetWeights {
 public:
  explicit AssetWeights(const NodeIndex& index) : index_(index) {}
  std::uint64_t operator()(const NodeView* n) {
    auto it = weights_.find(n->key);
    if (it == weights_.end()) it = weights_.emplace(n->key, asset_weight(index_, n->key)).first;
    return it->second;
  }

 private:
  const NodeIndex& index_;
  std::map<std::string_view, std::uint64_t> weights_;
};

// The assets drawn: archived ones only when asked, one-day or pinned.
std::vector<const NodeView*> graph_visible_assets(const NodeIndex& index, const std::set<std::string>& pinned,
                                                  bool show_archived) {
  std::vector<const NodeView*> visible;
  for (const NodeView* n : nodes_of_kind(index.views, "asset")) {
    if (show_archived || !n->archived || n->one_day == true || pinned.contains(std::string(n->key))) {
      visible.push_back(n);
    }
  }
  return visible;
}

// A place's pieces in its slice of the sector (from angle `b`, `a` wide):
// pinned and planned ones first, then by weight up to `capacity`, laid out by
// date, with a "more" marker for those left out or counted elsewhere.
void place_pieces_of_place(GraphLayout& out, const NodeIndex& index, const NodeView* item,
                           const std::vector<const NodeView*>& items, const std::set<std::string>& pinned,
                           AssetWeights& weight, double b, double a, double capacity) {
  std::vector<const NodeView*> pieces;
  for (const NodeView* n : items) {
    if (n->part_of == item->key && n != item) pieces.push_back(n);
  }
  std::stable_sort(pieces.begin(), pieces.end(), [&](const NodeView* x, const NodeView* y) {
    if (weight(x) != weight(y)) return weight(x) > weight(y);
    if (date_key(*x) != date_key(*y)) return date_key(*x) > date_key(*y);
    return x->key < y->key;
  });
  std::vector<const NodeView*> shown;
  for (const NodeView* n : pieces) {
    if (pinned.contains(std::string(n->key)) || (!n->launched && n->planned)) shown.push_back(n);
  }
  for (const NodeView* n : pieces) {
    if (static_cast<double>(shown.size()) >= capacity) break;
    if (std::find(shown.begin(), shown.end(), n) == shown.end()) shown.push_back(n);
  }
  std::vector<const NodeView*> by_weight = shown;
  std::stable_sort(by_weight.begin(), by_weight.end(), [&](const NodeView* x, const NodeView* y) {
    if (weight(x) != weight(y)) return weight(x) > weight(y);
    return x->key < y->key;
  });
  std::stable_sort(shown.begin(), shown.end(), [](const NodeView* x, const NodeView* y) {
    if (date_key(*x) != date_key(*y)) return date_key(*x) < date_key(*y);
    return x->key < y->key;
  });
  std::vector<std::string>& listed = out.shown_pieces[std::string(item->key)];
  const CountedPieces* entry = counted_pieces(*index.graph, item->key);
  std::int64_t hidden = static_cast<std::int64_t>(pieces.size() - shown.size());
  const bool counted_known = entry && entry->pieces.n && entry->pieces.state != "unknown";
  if (counted_known) {
    hidden = static_cast<std::int64_t>(
        std::min<std::uint64_t>(saturating_add(static_cast<std::uint64_t>(hidden), *entry->pieces.n), INT64_MAX));
  }
  const bool marker = hidden > 0 || entry;
  const double d = static_cast<double>(std::max<size_t>(shown.size() + (marker ? 1 : 0), 1));
  const double p = a / d;
  for (size_t k = 0; k < shown.size(); ++k) {
    const size_t rank =
        static_cast<size_t>(std::find(by_weight.begin(), by_weight.end(), shown[k]) - by_weight.begin());
    out.positions[std::string(shown[k]->key)] =
        placed(shown[k]->key, rank % 2 == 0 ? 245 : 285, b + (static_cast<double>(k) + 0.5) * p);
    listed.emplace_back(shown[k]->key);
  }
  if (marker) {
    const PlacedNode m =
        placed(item->key, shown.size() % 2 == 0 ? 245 : 285, b + (static_cast<double>(shown.size()) + 0.5) * p);
    out.more_markers.push_back(
        {std::string(item->key), hidden, m.x, m.y, entry && (!entry->pieces.n || entry->pieces.state == "unknown")});
  }
}

// The channel's clusters on the outer ring, spread over its first sector.
void place_channel_clusters(GraphLayout& out, const GraphSector& sector, const std::vector<const NodeView*>& clusters) {
  std::vector<const NodeView*> mine;
  for (const NodeView* c : clusters) {
    if (c->channel == sector.channel) mine.push_back(c);
  }
  std::stable_sort(mine.begin(), mine.end(), [](const NodeView* x, const NodeView* y) { return x->key < y->key; });
  const double k = static_cast<double>(mine.size());
  for (size_t i = 0; i < mine.size(); ++i) {
    out.positions[std::string(mine[i]->key)] =
        placed(mine[i]->key, 340, sector.start + (static_cast<double>(i) + 0.5) * (sector.end - sector.start) / k);
  }
}

// The assets of sector `si`: its top-level items by date on alternating
// rings, each place with its pieces; then the channel's clusters when this
// is the channel's first sector.
void place_sector(GraphLayout& out, const NodeIndex& index, const std::vector<GraphSector>& sectors, size_t si,
                  const std::vector<const NodeView*>& visible, const std::vector<const NodeView*>& clusters,
                  const std::set<std::string>& pinned, AssetWeights& weight) {
  const GraphSector& sector = sectors[si];
  std::vector<const NodeView*> items;
  for (const NodeView* n : visible) {
    const auto s = node_sector(sectors, *n);
    if (s && same_sector(*s, sector)) items.push_back(n);
  }
  std::set<std::string_view> item_keys;
  for (const NodeView* n : items) item_keys.insert(n->key);
  std::vector<const NodeView*> top;
  for (const NodeView* n : items) {
    if (n->asset_kind == "place" || !item_keys.contains(n->part_of.value_or(""))) top.push_back(n);
  }
  std::stable_sort(top.begin(), top.end(), [](const NodeView* a, const NodeView* b) {
    if (date_key(*a) != date_key(*b)) return date_key(*a) < date_key(*b);
    return a->key < b->key;
  });
  const double a = (sector.end - sector.start) / static_cast<double>(std::max<size_t>(top.size(), 1));
  const double capacity = std::max(
      4.0, std::floor(a * 245 * std::numbers::pi / 180 / 44) + std::floor(a * 285 * std::numbers::pi / 180 / 44));
  for (size_t i = 0; i < top.size(); ++i) {
    const NodeView* item = top[i];
    const double b = sector.start + static_cast<double>(i) * a;
    const bool place = item->asset_kind == "place";
    const double r = place ? (i % 2 == 0 ? 160 : 185) : (i % 2 == 0 ? 245 : 285);
    out.positions[std::string(item->key)] = placed(item->key, r, b + a / 2);
    if (!place) continue;
    place_pieces_of_place(out, index, item, items, pinned, weight, b, a, capacity);
  }
  bool first_of_channel = true;
  for (size_t sj = 0; sj < si; ++sj) {
    if (sectors[sj].channel == sector.channel) first_of_channel = false;
  }
  if (first_of_channel) place_channel_clusters(out, sector, clusters);
}

// The placed parties on the outermost ring, each at a fixed spot of its
// sector drawn from its key.
void place_parties(GraphLayout& out, const NodeIndex& index, const std::vector<GraphSector>& sectors,
                   const std::set<std::string>& placed_parties) {
  for (const NodeView* n : nodes_of_kind(index.views, "party")) {
    if (!placed_parties.contains(std::string(n->key))) continue;
    const auto s = node_sector(sectors, *n);
    if (!s) continue;
    const std::uint32_t h = n->key.empty() ? 261 : fnv1a_scalars(n->key) % 1000;
    const double f = static_cast<double>(h) / 1000 * 0.8 + 0.1;
    out.positions[std::string(n->key)] = placed(n->key, 372, s->start + (s->end - s->start) * f);
  }
}

// Each channel's title and hint outside the rings.
void label_sectors(GraphLayout& out, Occupied& occupied, const std::vector<std::string>& channels,
                   const maps::GraphTexts& texts) {
  const double w = 338.0 / static_cast<double>(std::max<size_t>(channels.size(), 1));
  for (size_t i = 0; i < channels.size(); ++i) {
    const PlacedNode at = placed("", 432, 11 + static_cast<double>(i) * w + w / 2);
    const std::string title = maps::field_label(texts, channels[i]);
    const auto hint = texts.sector_hints.find(channels[i]);
    const std::string subtitle = base::unicode_upper(hint == texts.sector_hints.end() ? "" : hint->second);
    const double width = std::max(chars(title) * 5.7 * 1.5, chars(subtitle) * 4.9);
    int anchor = 2;
    double x0 = at.x - width / 2;
    if (at.x > 40) {
      anchor = 0;
      x0 = at.x;
    } else if (at.x < -40) {
      anchor = 1;
      x0 = at.x - width;
    }
    const Box box{x0, at.y - 12, x0 + width, at.y + 22};
    occupied.take(box);
    out.label_anchors["sector:" + channels[i]] = spot(at.x, at.y, box, anchor);
  }
}

// The clusters' marks first, then each cluster's label at the first free
// one of its candidate spots (the outer radial one when none is free).
void label_clusters(GraphLayout& out, Occupied& occupied, const std::vector<const NodeView*>& clusters,
                    const maps::GraphTexts& texts) {
  for (const NodeView* c : clusters) {
    const auto it = out.positions.find(std::string(c->key));
    if (it != out.positions.end())
      occupied.take({it->second.x - 17, it->second.y - 17, it->second.x + 17, it->second.y + 17});
  }
  for (const NodeView* c : clusters) {
    const auto it = out.positions.find(std::string(c->key));
    if (it == out.positions.end()) continue;
    const double x = it->second.x;
    const double y = it->second.y;
    const double t = rad(it->second.angle);
    const double width = std::max(chars(c->label) * 5.7, chars(texts.anonymous_party) * 4.9);
    const double h = width / 2;
    const auto radial = [&](double r) {
      const double px = r * std::sin(t);
      const double py = -4 - r * std::cos(t);
      return spot(px, py, {px - h, py - 7, px + h, py + 17}, 2);
    };
    const LabelSpot candidates[] = {radial(370),
                                    x >= -4 ? spot(x + 22, y, {x + 22, y - 9, x + 22 + width, y + 15}, 0)
                                            : spot(x - 22, y, {x - 22 - width, y - 9, x - 22, y + 15}, 1),
                                    spot(x, y + 24, {x - h, y + 17, x + h, y + 41}, 2),
                                    spot(x, y - 40, {x - h, y - 47, x + h, y - 23}, 2), radial(304)};
    LabelSpot chosen = candidates[0];
    for (const LabelSpot& s : candidates) {
      if (occupied.free({s.x0, s.y0, s.x1, s.y1})) {
        chosen = s;
        break;
      }
    }
    occupied.take({chosen.x0, chosen.y0, chosen.x1, chosen.y1});
    out.label_anchors[std::string(c->key)] = chosen;
  }
}

// The placed assets' labels, places first and then the rest by weight: each
// asset may move a little, outwards or along its sector, to the first spot
// where it and its label are free.
void label_assets(GraphLayout& out, Occupied& occupied, const NodeIndex& index, const std::vector<GraphSector>& sectors,
                  const maps::GraphTexts& texts, AssetWeights& weight) {
  std::vector<const NodeView*> assets;
  std::vector<const NodeView*> others;
  for (const NodeView* n : nodes_of_kind(index.views, "asset")) {
    if (!out.positions.contains(std::string(n->key))) continue;
    (n->asset_kind == "place" ? assets : others).push_back(n);
  }
  std::stable_sort(others.begin(), others.end(), [&](const NodeView* x, const NodeView* y) {
    if (weight(x) != weight(y)) return weight(x) > weight(y);
    return x->key < y->key;
  });
  assets.insert(assets.end(), others.begin(), others.end());
  for (const NodeView* n : assets) {
    PlacedNode& pos = out.positions[std::string(n->key)];
    const double q = n->asset_kind == "place" ? 11 : 7;
    const double t = pos.angle;
    const double r0 = std::sqrt(pos.x * pos.x + pos.y * pos.y);
    double lo = t - 5;
    double hi = t + 5;
    for (const GraphSector& s : sectors) {
      if (n->channel && s.channel == *n->channel && t >= s.start - 0.01 && t <= s.end + 0.01) {
        lo = s.start;
        hi = s.end;
        break;
      }
    }
    std::vector<std::pair<double, double>> spots{{r0, t}};
    for (double r : {r0 + 18, r0 + 36, r0 - 18}) {
      if (r > 80 && r < 318) spots.push_back({r, t});
    }
    for (double offset : {4.0, -4.0, 8.0, -8.0, 12.0, -12.0}) {
      if (t + offset > lo + 1 && t + offset < hi - 1) {
        spots.push_back({r0, t + offset});
        spots.push_back({r0 + 18, t + offset});
      }
    }
    const double width = std::max(chars(short_name(*n)) * 5.7, chars(node_caption(*n, texts)) * 4.9);
    const auto label_at = [&](double px, double py) {
      if (px < -4) return spot(px - q - 5, py, {px - q - 5 - width, py - 9, px - q - 5, py + 15}, 1);
      return spot(px + q + 5, py, {px + q + 5, py - 9, px + q + 5 + width, py + 15}, 0);
    };
    std::optional<LabelSpot> chosen;
    for (const auto& [r, angle] : spots) {
      const PlacedNode p = placed(n->key, r, angle);
      const LabelSpot s = label_at(p.x, p.y);
      if (occupied.free({s.x0, s.y0, s.x1, s.y1}) && occupied.free({p.x - q, p.y - q, p.x + q, p.y + q})) {
        pos = p;
        chosen = s;
        break;
      }
    }
    if (!chosen) chosen = label_at(pos.x, pos.y);
    occupied.take({chosen->x0, chosen->y0, chosen->x1, chosen->y1});
    occupied.take({pos.x - q, pos.y - q, pos.x + q, pos.y + q});
    out.label_anchors[std::string(n->key)] = *chosen;
  }
}

// Each "more" marker's count, below the marker or else above it.
void label_more_markers(GraphLayout& out, Occupied& occupied, const NodeIndex& index, const maps::GraphTexts& texts) {
  for (const MoreMarker& m : out.more_markers) {
    const std::string text = fill_placeholders(texts.more_items, {{"count", std::to_string(m.hidden)}});
    const NodeView* place = index.find(m.place);
    const std::string& unit = place && place->asset_type == "site" ? texts.pages : texts.pieces;
    const double h = std::max(chars(text) * 5.7, chars(unit) * 4.9) / 2;
    LabelSpot s = spot(m.x, m.y + 16, {m.x - h, m.y + 9, m.x + h, m.y + 33}, 2);
    if (!occupied.free({s.x0, s.y0, s.x1, s.y1})) s = spot(m.x, m.y - 30, {m.x - h, m.y - 37, m.x + h, m.y - 13}, 2);
    occupied.take({s.x0, s.y0, s.x1, s.y1});
    occupied.take({m.x - 7, m.y - 7, m.x + 7, m.y + 7});
    out.label_anchors["more:" + m.place] = s;
  }
}

// The placed parties' labels, on the outer side of each.
void label_parties(GraphLayout& out, Occupied& occupied, const NodeIndex& index, const maps::GraphTexts& texts) {
  for (const NodeView* n : nodes_of_kind(index.views, "party")) {
    const auto it = out.positions.find(std::string(n->key));
    if (it == out.positions.end()) continue;
    const double x = it->second.x;
    const double y = it->second.y;
    const double width = std::max(chars(short_name(*n)) * 5.7, chars(node_caption(*n, texts)) * 4.9);
    const LabelSpot s = x < -4 ? spot(x - 11, y, {x - 11 - width, y - 9, x - 11, y + 15}, 1)
                               : spot(x + 11, y, {x + 11, y - 9, x + 11 + width, y + 15}, 0);
    occupied.take({s.x0, s.y0, s.x1, s.y1});
    out.label_anchors[std::string(n->key)] = s;
  }
}

}  // namespace

GraphLayout graph_layout(const NodeIndex& index, const std::vector<std::string>& channels,
                         const std::vector<std::string>& team_members,
                         const std::optional<std::set<std::string>>& placed_parties,
                         const std::set<std::string>& pinned, bool show_archived, const maps::GraphTexts& texts) {
  GraphLayout out;
  const std::vector<GraphSector> sectors = graph_sectors(channels, team_members);
  const std::vector<const NodeView*> visible = graph_visible_assets(index, pinned, show_archived);
  out.positions["product"] = {"product", 0, 0, 0};
  AssetWeights weight(index);
  const std::vector<const NodeView*> clusters = nodes_of_kind(index.views, "cluster");
  for (size_t si = 0; si < sectors.size(); ++si) {
    place_sector(out, index, sectors, si, visible, clusters, pinned, weight);
  }
  if (placed_parties) place_parties(out, index, sectors, *placed_parties);

  // Labels.
  Occupied occupied;
  occupied.take({-44, -44, 44, 44});
  label_sectors(out, occupied, channels, texts);
  label_clusters(out, occupied, clusters, texts);
  label_assets(out, occupied, index, sectors, texts, weight);
  label_more_markers(out, occupied, index, texts);
  label_parties(out, occupied, index, texts);
  return out;
}

}  // namespace qm::decisions::lwf_draw
