#include "decisions/lwf_draw/radar_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/text.h"
#include "decisions/maps/drawing_inputs.h"

namespace qm::decisions::lwf_draw {
namespace {

using maps::Cell;
using maps::Count;
using maps::MapScreen;

struct BandRow {
  int ring;  // -1: the inner band
  double r_in;
  double r_out;
};

std::vector<RadarBand> bands_of(std::initializer_list<BandRow> rows) {
  std::vector<RadarBand> out;
  for (const BandRow& r : rows) {
    out.push_back({r.ring < 0 ? Band::inner() : Band::of_ring(static_cast<std::uint64_t>(r.ring)), r.r_in, r.r_out});
  }
  return out;
}

const Cell* first_cell(const MapScreen& state, std::string_view sector, std::int64_t ring) {
  for (const Cell& c : state.summary.cells) {
    if (c.sector == sector && c.ring == ring) return &c;
  }
  return nullptr;
}

std::vector<std::int64_t> band_rings(const Band& band) {
  if (band.is_inner()) return {5, 6, 7, 8};
  return {static_cast<std::int64_t>(std::min<std::uint64_t>(*band.ring, INT64_MAX))};
}

bool moved_in(const maps::Move& m) { return m.to != 0 && (!m.from || *m.from < m.to); }

const maps::PlacedParty* party_of(const MapScreen& state, std::string_view slug) {
  for (const maps::PlacedParty& p : state.summary.parties) {
    if (p.slug == slug) return &p;
  }
  return nullptr;
}

std::optional<std::string> team_owner(std::string_view sector, const maps::PlacedParty* party) {
  if (sector == "team" && party && party->owner) return party->owner;
  return std::nullopt;
}

}  // namespace

std::vector<RadarBand> radar_bands(bool is_life, bool inner_open) {
  if (is_life) return bands_of({{0, 242, 292}, {1, 192, 242}, {2, 142, 192}, {3, 92, 142}, {4, 40, 92}});
  if (!inner_open) {
    return bands_of({{0, 246, 292}, {1, 202, 246}, {2, 162, 202}, {3, 124, 162}, {4, 88, 124}, {-1, 40, 88}});
  }
  return bands_of({{0, 252, 292},
                   {1, 214, 252},
                   {2, 180, 214},
                   {3, 150, 180},
                   {4, 120, 150},
                   {5, 100, 120},
                   {6, 80, 100},
                   {7, 60, 80},
                   {8, 40, 60}});
}

RadarBand band_of_ring(std::uint64_t ring, bool is_life, bool inner_open) {
  const std::vector<RadarBand> bands = radar_bands(is_life, inner_open);
  for (const RadarBand& b : bands) {
    if (b.band.ring == ring) return b;
  }
  for (const RadarBand& b : bands) {
    if (b.band.is_inner()) return b;
  }
  return bands.back();
}

bool is_life_map(const MapScreen& state) { return state.summary.profile == "life"; }

std::vector<std::string> team_members(const MapScreen& state) {
  const std::vector<std::string> names = maps::map_team_members(state.summary);
  const std::set<std::string> sorted(names.begin(), names.end());
  return {sorted.begin(), sorted.end()};
}

std::vector<RadarSpan> radar_spans(const std::vector<std::string>& sectors, const std::vector<std::string>& members) {
  std::vector<RadarSpan> out;
  const double w = 338.0 / static_cast<double>(std::max<size_t>(sectors.size(), 1));
  for (size_t i = 0; i < sectors.size(); ++i) {
    const double a0 = static_cast<double>(i) * w + 11;
    if (sectors[i] == "team" && !members.empty()) {
      const double part = w / static_cast<double>(members.size());
      for (size_t k = 0; k < members.size(); ++k) {
        out.push_back(
            {sectors[i], members[k], a0 + static_cast<double>(k) * part, a0 + static_cast<double>(k + 1) * part});
      }
    } else {
      out.push_back({sectors[i], std::nullopt, a0, a0 + w});
    }
  }
  return out;
}

std::string annular_sector_path(double r_in, double r_out, double a0, double a1) {
  const auto point = [](double r, double deg) {
    const double t = deg * std::numbers::pi / 180.0;
    return svg_number(r * std::sin(t)) + " " + svg_number(-r * std::cos(t));
  };
  const std::string large = a1 - a0 > 180 ? "1" : "0";
  const std::string big = svg_number(r_out);
  const std::string small = svg_number(r_in);
  return "M" + point(r_out, a0) + "A" + big + " " + big + " 0 " + large + " 1 " + point(r_out, a1) + "L" +
         point(r_in, a1) + "A" + small + " " + small + " 0 " + large + " 0 " + point(r_in, a0) + "Z";
}

std::uint64_t cell_named_count(const MapScreen& state, std::string_view sector, bool inner, std::int64_t ring) {
  if (!inner) {
    const Cell* c = first_cell(state, sector, ring);
    return c ? c->parties : 0;
  }
  std::uint64_t sum = 0;
  for (std::int64_t r = 5; r <= 8; ++r) {
    if (const Cell* c = first_cell(state, sector, r)) sum = saturating_add(sum, c->parties);
  }
  return sum;
}

Count cell_estimate(const MapScreen& state, std::string_view sector, std::int64_t ring,
                    const std::optional<std::string>& owner) {
  const Cell* c = first_cell(state, sector, ring);
  if (!c) return {"unknown", std::nullopt};
  if (!owner) return c->count;
  const auto it = c->by_owner.find(*owner);
  const std::uint64_t g = it == c->by_owner.end() ? 0 : it->second;
  if (c->count.state == "exact" && c->anonymous == 0) return {"exact", g};
  if (g == 0) return {"unknown", std::nullopt};
  return {"at_least", g};
}

CellFigure cell_figure(const MapScreen& state, std::string_view sector, const Band& band,
                       const std::optional<std::string>& owner, const std::optional<std::string>& kind) {
  const std::vector<std::int64_t> rings = band_rings(band);
  std::uint64_t sum = 0;
  bool any_known = false;
  bool all_exact = true;
  std::vector<const Cell*> matched;
  for (std::int64_t r : rings) {
    const Count e = cell_estimate(state, sector, r, owner);
    if (e.state == "unknown" || !e.n) {
      all_exact = false;
    } else {
      any_known = true;
      sum = saturating_add(sum, *e.n);
      if (e.state != "exact") all_exact = false;
    }
    if (const Cell* c = first_cell(state, sector, r)) matched.push_back(c);
  }
  const Count combined = !any_known ? Count{"unknown", std::nullopt} : Count{all_exact ? "exact" : "at_least", sum};
  CellFigure figure;
  if (!kind) {
    for (const Cell* c : matched) figure.paying = saturating_add(figure.paying, c->paying);
    figure.text = count_text(combined);
    figure.unknown = !any_known;
    return figure;
  }
  if (!any_known) return {"?", 0, true, true};
  std::uint64_t t = 0;
  std::uint64_t anonymous = 0;
  for (const Cell* c : matched) {
    if (const auto it = c->by_kind.find(*kind); it != c->by_kind.end()) t = saturating_add(t, it->second);
    anonymous = saturating_add(anonymous, c->anonymous);
  }
  if (anonymous > 0) {
    figure.text = t > 0 ? "\u2265" + std::to_string(t) : count_text(combined);
    figure.muted = true;
  } else {
    figure.text = std::to_string(t);
    figure.muted = t == 0;
  }
  return figure;
}

std::map<std::int64_t, std::uint64_t> moves_by_ring(const MapScreen& state, std::string_view sector) {
  std::map<std::int64_t, std::uint64_t> out;
  for (const maps::Move& m : state.board.past.moves) {
    if (m.sector == sector && moved_in(m)) out[m.to] = saturating_add(out[m.to], 1);
  }
  return out;
}

std::map<std::int64_t, std::uint64_t> stuck_by_ring(const MapScreen& state, std::string_view sector) {
  std::map<std::int64_t, std::uint64_t> out;
  for (const maps::Quiet& q : state.board.stuck) {
    const maps::PlacedParty* p = party_of(state, q.slug);
    if (p && p->sector == sector) out[q.ring] = saturating_add(out[q.ring], 1);
  }
  return out;
}

std::vector<RadarDot> radar_dots(const MapScreen& state, const std::set<std::string>& listed) {
  std::set<std::string> seen;
  std::vector<RadarDot> out;
  for (const maps::Move& m : state.board.past.moves) {
    if (!moved_in(m) || !seen.insert(m.slug).second) continue;
    out.push_back({m.from, m.slug, m.name, m.sector, team_owner(m.sector, party_of(state, m.slug)), m.to,
                   dot_jitter(m.slug), m.from ? DotKind::Moved : DotKind::New});
  }
  for (const maps::Quiet& q : state.board.stuck) {
    const maps::PlacedParty* p = party_of(state, q.slug);
    if (!p || seen.contains(q.slug)) continue;
    seen.insert(q.slug);
    out.push_back({std::nullopt, q.slug, q.name, p->sector, team_owner(p->sector, p), q.ring, dot_jitter(q.slug),
                   DotKind::Stuck});
  }
  for (const std::string& slug : listed) {
    const maps::PlacedParty* p = party_of(state, slug);
    if (!p || seen.contains(slug)) continue;
    seen.insert(slug);
    out.push_back({std::nullopt, slug, p->name, p->sector, team_owner(p->sector, p), p->placement.ring,
                   dot_jitter(slug), DotKind::Listed});
  }
  return out;
}

double dot_jitter(std::string_view slug) { return static_cast<double>(fnv1a_scalars(slug) % 600) / 1000.0 + 0.2; }

std::set<std::string> life_listed_names(const MapScreen& state, const std::optional<std::vector<std::string>>& pin) {
  std::set<std::string> out;
  if (pin) out.insert(pin->begin(), pin->end());
  if (!is_life_map(state)) return out;
  std::vector<const maps::PlacedParty*> rows;
  for (const maps::PlacedParty& p : state.summary.parties) rows.push_back(&p);
  std::stable_sort(rows.begin(), rows.end(), [](const maps::PlacedParty* a, const maps::PlacedParty* b) {
    if (a->placement.ring != b->placement.ring) return a->placement.ring > b->placement.ring;
    return a->name < b->name;
  });
  for (size_t i = 0; i < rows.size() && i < 40; ++i) out.insert(rows[i]->slug);
  return out;
}

}  // namespace qm::decisions::lwf_draw
