#include "decisions/lwf_draw/network.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/lwf_draw/centre.h"
#include "decisions/lwf_draw/graph_layout.h"
#include "decisions/lwf_draw/graph_svg.h"
#include "decisions/text_tables.h"

namespace qm::decisions::lwf_draw {
namespace {

constexpr double kHalfWidth = 630;

struct Pt {
  double x = 0;
  double y = 0;
};

Pt at(double r, double deg) {
  const double t = deg * std::numbers::pi / 180.0;
  return {r * std::sin(t), -r * std::cos(t)};
}

double count_width(const std::optional<maps::Count>& c) {
  if (c && c->n && (c->state == "exact" || c->state == "at_least")) {
    return 1 + 1.5 * std::log10(1 + static_cast<double>(*c->n));
  }
  return 1.2;
}

bool has_count(const std::optional<maps::Count>& c) {
  return c && c->n && (c->state == "exact" || c->state == "at_least");
}

std::string xy(Pt p) { return svg_number(p.x) + " " + svg_number(p.y); }

}  // namespace

std::string hit_circle(double x, double y) {
  return "<circle cx=\"" + svg_number(x) + "\" cy=\"" + svg_number(y) + "\" r=\"18\" style=\"fill:transparent\"/>";
}

namespace {

// What every step of the drawing reads: the graph, its index, the options,
// the layout planned for them, and how focus dims what is outside it.
struct NetworkScene {
  const MapGraph& graph;
  const NodeIndex& index;
  const NetworkOpts& opts;
  const maps::GraphTexts& texts;
  const std::string reference;
  const bool focusing;
  const GraphLayout& plan;

  bool in_focus(std::string_view key) const {
    return !focusing || key == "product" || opts.focus->contains(std::string(key));
  }
  const char* node_opacity(std::string_view key) const { return in_focus(key) ? "1" : "0.22"; }
  std::optional<Pt> position(std::string_view key) const {
    const auto it = plan.positions.find(std::string(key));
    if (it == plan.positions.end()) return std::nullopt;
    return Pt{it->second.x, it->second.y};
  }
  void label(std::string& out, std::string_view key, std::string_view name, std::string_view sub) const {
    node_label(plan.label_anchors, kHalfWidth, focusing, opts.focus, out, key, name, sub);
  }
};

// The SVG's head: its style and the hatch of unseen sectors.
void network_open_svg(std::string& out) {
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-630 -450 1260 900\" class=\"lwf-network\" role=\"img\">";
  out +=
      "<style>.lwf-network .lwf-lbl{opacity:0;transition:opacity .12s}.lwf-network g:hover>.lwf-lbl{opacity:1}"
      "</style>";
  out +=
      "<defs><pattern id=\"lwf-net-hatch\" patternUnits=\"userSpaceOnUse\" width=\"7\" height=\"7\"><path "
      "d=\"M0 7L7 0M-1 1L1 -1M6 8L8 6\" style=\"stroke:" +
      role_var(Role::ruleStrong) + ";stroke-width:1\"/></pattern></defs>";
}

// Each sector: hatched when unseen, its rays and its title and hint.
void draw_network_sectors(const NetworkScene& scene, std::string& out) {
  const double span = 338.0 / static_cast<double>(std::max<size_t>(scene.opts.sectors.size(), 1));
  const std::string ray_style = "stroke:" + role_var(Role::ruleStrong) + ";stroke-opacity:0.5;stroke-width:1";
  for (size_t i = 0; i < scene.opts.sectors.size(); ++i) {
    const std::string& s = scene.opts.sectors[i];
    const double a0 = 11 + static_cast<double>(i) * span;
    const double a1 = a0 + span;
    if (std::find(scene.opts.unseen.begin(), scene.opts.unseen.end(), s) != scene.opts.unseen.end()) {
      const std::string large = span > 180 ? "1" : "0";
      out += "<path d=\"M" + xy(at(60, a0)) + "L" + xy(at(380, a0)) + "A380 380 0 " + large + " 1 " + xy(at(380, a1)) +
             "L" + xy(at(60, a1)) + "A60 60 0 " + large + " 0 " + xy(at(60, a0)) +
             "Z\" opacity=\"0.5\" style=\"fill:url(#lwf-net-hatch)\"/>";
    }
    const auto ray = [&](double a) {
      const Pt p = at(50, a);
      const Pt q = at(380, a);
      svg_line(out, p.x, p.y, q.x, q.y, ray_style);
    };
    if (i == 0) ray(a0);
    ray(a1);
    const LabelSpot& spot = scene.plan.label_anchors.at("sector:" + s);
    const std::string title = maps::field_label(scene.texts, s);
    const auto hint = scene.texts.sector_hints.find(s);
    const std::string subtitle = base::unicode_upper(hint == scene.texts.sector_hints.end() ? "" : hint->second);
    const auto shift = [&](double w) {
      const double left = spot.anchor == kStart ? spot.x : spot.anchor == kEnd ? spot.x - w : spot.x - w / 2;
      return std::max(0.0, -624 - left) - std::max(0.0, left + w - 624);
    };
    const double w1 = static_cast<double>(base::utf8_length(title)) * 17 * 0.5;
    const double w2 = static_cast<double>(base::utf8_length(subtitle)) * 8.5 * 0.6;
    out += "<g data-sector=\"" + xml_escape(s) + "\">";
    svg_text(out, spot.x + shift(w1), spot.y, spot.anchor, kFontSerif, 17, Role::ink, "", title);
    svg_text(out, spot.x + shift(w2), spot.y + 15, spot.anchor, kFontMono, 8.5, Role::inkMuted,
             ";letter-spacing:0.02em", subtitle);
    out += "</g>";
  }
  out += "<circle cx=\"0\" cy=\"0\" r=\"380\" style=\"fill:none;stroke:" + role_var(Role::ruleStrong) +
         ";stroke-opacity:0.4;stroke-width:1\"/>";
}

// Dotted curves from each piece to its place.
void draw_part_of_edges(const NetworkScene& scene, std::string& out) {
  for (const GraphEdge& e : scene.graph.edges) {
    if (e.kind != "part_of") continue;
    const auto p = scene.position(e.from);
    const auto q = scene.position(e.to);
    if (!p || !q) continue;
    out += "<path d=\"" + svg_curve(p->x, p->y, q->x, q->y).d + "\" opacity=\"" +
           (scene.in_focus(e.from) && scene.in_focus(e.to) ? "0.5" : "0.11") +
           "\" style=\"fill:none;stroke:" + role_var(Role::ruleStrong) + ";stroke-width:1;stroke-dasharray:1.5 3\"/>";
  }
}

// Links between assets (or to the product), each with its arrow head and, in focus, its count.
void draw_link_edges(const NetworkScene& scene, std::string& out) {
  for (const GraphEdge& e : scene.graph.edges) {
    if (e.kind != "links_to") continue;
    const auto from = scene.plan.positions.find(e.from);
    if (from == scene.plan.positions.end()) continue;
    const Pt p{from->second.x, from->second.y};
    Pt end;
    if (e.to == "product") {
      end = at(40, from->second.angle);
    } else if (const auto q = scene.position(e.to)) {
      end = *q;
    } else {
      continue;
    }
    const bool both = scene.in_focus(e.from) && scene.in_focus(e.to);
    const NodeView* source = scene.index.find(e.from);
    const bool planned = source && source->kind == "asset" && source->planned && !source->launched;
    const bool dashed = !e.followed || planned;
    const Role role = scene.focusing && both ? Role::act : Role::ruleStrong;
    const Curve c = svg_curve(p.x, p.y, end.x, end.y);
    out += std::string("<g opacity=\"") + (both ? "1" : "0.22") + "\"><path d=\"" + c.d +
           "\" style=\"fill:none;stroke:" + role_var(role) + ";stroke-width:" + svg_number(count_width(e.followed)) +
           (dashed ? ";stroke-dasharray:4 3" : "") + "\"/>";
    const Pt v{end.x - c.cx, end.y - c.cy};
    const double len = std::max(std::hypot(v.x, v.y), 0.001);
    const Pt u{6 * v.x / len, 6 * v.y / len};
    const Pt b{end.x - u.x, end.y - u.y};
    out += "<path d=\"M" + xy(end) + "L" + xy({b.x - 0.6 * u.y, b.y + 0.6 * u.x}) + "L" +
           xy({b.x + 0.6 * u.y, b.y - 0.6 * u.x}) + "Z\" style=\"fill:" + role_var(role) + "\"/>";
    if (has_count(e.followed) && both) {
      svg_text(out, 0.89 * (p.x + end.x) / 2, 0.89 * (p.y + end.y) / 2, kMiddle, kFontMono, 9.5, Role::inkBody, "",
               count_text(*e.followed));
    }
    out += "</g>";
  }
}

// Dashed curves from each cluster to what it touched.
void draw_cluster_touches(const NetworkScene& scene, std::string& out) {
  for (const GraphEdge& e : scene.graph.edges) {
    if (e.kind != "touched" || !e.from.starts_with("c:")) continue;
    const auto p = scene.position(e.from);
    const auto q = scene.position(e.to);
    if (!p || !q) continue;
    const bool on = !scene.focusing || e.from == "product" || e.to == "product" || scene.opts.focus->contains(e.from) ||
                    scene.opts.focus->contains(e.to);
    const NodeView* cluster = scene.index.find(e.from);
    out += "<path d=\"" + svg_curve(p->x, p->y, q->x, q->y).d + "\" opacity=\"" + (on ? "0.8" : "0.22") +
           "\" style=\"fill:none;stroke:" + role_var(Role::ruleStrong) +
           ";stroke-width:" + svg_number(count_width(cluster ? cluster->count : std::nullopt)) +
           ";stroke-dasharray:4 3\"/>";
  }
}

// Each placed party's curves to what it touched, and to the assets its events came through, dated in focus.
void draw_party_touches(const NetworkScene& scene, std::string& out) {
  for (const NodeView* party : nodes_of_kind(scene.index.views, "party")) {
    const auto pp = scene.position(party->key);
    if (!pp) continue;
    std::vector<std::pair<std::string, std::string>> targets;
    for (const GraphEdge& e : scene.graph.edges) {
      if (e.kind == "touched" && e.from == party->key) targets.emplace_back(e.to, e.date.value_or(""));
    }
    for (const PartyEvent& ev : party->party_events()) {
      if (!ev.via) continue;
      const auto key = node_key_of(scene.index, *ev.via);
      if (key && key->starts_with("a:")) targets.emplace_back(*key, ev.date);
    }
    std::set<std::string> drawn;
    const bool on = scene.in_focus(party->key);
    for (const auto& [key, date] : targets) {
      if (!drawn.insert(key).second) continue;
      const auto t = scene.position(key);
      if (!t) continue;
      const Curve c = svg_curve(pp->x, pp->y, t->x, t->y);
      out += std::string("<g opacity=\"") + (on ? "1" : "0.22") + "\"><path d=\"" + c.d +
             "\" style=\"fill:none;stroke:" + role_var(scene.focusing && on ? Role::act : Role::ruleStrong) +
             ";stroke-width:1.3\"/>";
      if (scene.focusing && on && !date.empty()) {
        svg_text(out, pp->x + 0.36 * (c.cx - pp->x), pp->y + 0.36 * (c.cy - pp->y) - 7, kMiddle, kFontMono, 8,
                 Role::inkBody, "", maps::date_label(scene.texts, date, scene.reference));
      }
      out += "</g>";
    }
  }
}

// Dashed curves for what one node brought to another.
void draw_brought_edges(const NetworkScene& scene, std::string& out) {
  for (const GraphEdge& e : scene.graph.edges) {
    if (e.kind != "brought") continue;
    const auto p = scene.position(e.from);
    const auto q = scene.position(e.to);
    if (!p || !q) continue;
    out += "<path d=\"" + svg_curve(p->x, p->y, q->x, q->y).d + "\" opacity=\"" +
           (scene.in_focus(e.from) && scene.in_focus(e.to) ? "1" : "0.22") +
           "\" style=\"fill:none;stroke:" + role_var(Role::act) + ";stroke-width:1.6;stroke-dasharray:4 3\"/>";
  }
}

// The clusters' marks with their counts and labels.
void draw_network_clusters(const NetworkScene& scene, std::string& out) {
  for (const NodeView* c : nodes_of_kind(scene.index.views, "cluster")) {
    const auto p = scene.position(c->key);
    if (!p) continue;
    out += "<g data-cluster=\"" + xml_escape(c->key) + "\" opacity=\"" + scene.node_opacity(c->key) + "\">" +
           hit_circle(p->x, p->y);
    svg_circle(out, p->x, p->y, 17,
               "fill:" + role_var(Role::paperDeep) + ";stroke:" + role_var(Role::ruleStrong) +
                   ";stroke-width:1;stroke-dasharray:2 2");
    svg_text(out, p->x, p->y, kMiddle, kFontMono, 8.5, Role::inkBody, "", count_text(c->count));
    scene.label(out, c->key, c->label, scene.texts.anonymous_party);
    out += "</g>";
  }
}

// The assets' marks and labels.
void draw_network_assets(const NetworkScene& scene, std::string& out) {
  for (const NodeView* a : nodes_of_kind(scene.index.views, "asset")) {
    const auto p = scene.position(a->key);
    if (!p) continue;
    const bool place = a->asset_kind == "place";
    const bool planned = a->planned && !a->launched;
    const std::string fill = planned ? "none" : role_var(place && a->owned != false ? Role::ink : Role::document);
    out += "<g data-asset=\"" + xml_escape(a->slug.value_or("")) + "\" opacity=\"" + scene.node_opacity(a->key) +
           "\">" + hit_circle(p->x, p->y);
    svg_circle(out, p->x, p->y, place ? 11 : 7,
               "fill:" + fill + ";stroke:" + role_var(planned ? Role::act : Role::inkBody) + ";stroke-width:1.5" +
                   (a->owned == false || planned ? ";stroke-dasharray:3 2" : ""));
    scene.label(out, a->key, a->label, node_caption(*a, scene.texts));
    out += "</g>";
  }
}

// The "more" markers of places with pieces left out.
void draw_network_more_markers(const NetworkScene& scene, std::string& out) {
  for (const MoreMarker& m : scene.plan.more_markers) {
    const std::string_view slug =
        std::string_view(m.place).starts_with("a:") ? std::string_view(m.place).substr(2) : std::string_view(m.place);
    out += "<g data-more=\"" + xml_escape(slug) + "\" opacity=\"" + (scene.focusing ? "0.22" : "1") + "\">" +
           hit_circle(m.x, m.y);
    svg_circle(out, m.x, m.y, 7,
               "fill:none;stroke:" + role_var(Role::ruleStrong) + ";stroke-width:1;stroke-dasharray:2 2");
    const NodeView* place = scene.index.find(m.place);
    scene.label(out, "more:" + m.place,
                fill_placeholders(scene.texts.more_items, {{"count", std::to_string(m.hidden)}}),
                place && place->asset_type == "site" ? scene.texts.pages : scene.texts.pieces);
    out += "</g>";
  }
}

// The placed parties' marks and labels.
void draw_network_parties(const NetworkScene& scene, std::string& out) {
  for (const NodeView* party : nodes_of_kind(scene.index.views, "party")) {
    const auto p = scene.position(party->key);
    if (!p) continue;
    out += "<g data-party=\"" + xml_escape(party->slug.value_or("")) + "\" opacity=\"" +
           scene.node_opacity(party->key) + "\">" + hit_circle(p->x, p->y);
    svg_circle(out, p->x, p->y, 6,
               "fill:" + role_var(Role::act) + ";stroke:" + role_var(Role::document) + ";stroke-width:1.5");
    scene.label(out, party->key, short_name(*party), node_caption(*party, scene.texts));
    out += "</g>";
  }
}

// The product at the centre, with its name or logo.
void draw_network_product(const NetworkScene& scene, std::string& out) {
  out += "<circle cx=\"0\" cy=\"0\" r=\"40\" style=\"fill:" + role_var(Role::ink) + "\"/>";
  const NodeView* product = scene.index.find("product");
  std::optional<std::string_view> logo;
  if (scene.opts.logo && !scene.opts.logo->empty()) logo = *scene.opts.logo;
  out += centred_label_svg(product ? product->label : "", 40, 0.48,
                           "font-family:" + std::string(kFontSerif) + ";fill:" + role_var(Role::paper), logo,
                           "lwf-net-logo");
}

}  // namespace

std::string draw_network(const MapGraph& graph, const NetworkOpts& opts, const maps::GraphTexts& texts) {
  const NodeIndex index = node_index(graph);
  std::string reference = opts.as_of.value_or(graph.to);
  const bool focusing = opts.focus.has_value();

  std::set<std::string> placed_parties;
  for (const NodeView* p : nodes_of_kind(index.views, "party")) {
    if (opts.show_people || (focusing && opts.focus->contains(std::string(p->key)))) placed_parties.emplace(p->key);
  }
  const std::set<std::string> pinned = opts.focus.value_or(std::set<std::string>{});
  const GraphLayout plan =
      graph_layout(index, opts.sectors, opts.team_members, placed_parties, pinned, opts.show_archived, texts);
  const NetworkScene scene{graph, index, opts, texts, std::move(reference), focusing, plan};

  std::string out;
  out.reserve(128 * 1024);
  network_open_svg(out);
  draw_network_sectors(scene, out);
  draw_part_of_edges(scene, out);
  draw_link_edges(scene, out);
  draw_cluster_touches(scene, out);
  draw_party_touches(scene, out);
  draw_brought_edges(scene, out);
  draw_network_clusters(scene, out);
  draw_network_assets(scene, out);
  draw_network_more_markers(scene, out);
  draw_network_parties(scene, out);
  draw_network_product(scene, out);
  out += "</svg>";
  return out;
}

}  // namespace qm::decisions::lwf_draw
