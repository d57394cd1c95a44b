#include "decisions/maps/map_state.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "base/civil_days.h"
#include "decisions/life_periods.h"

namespace qm::decisions::maps {

namespace {

std::string who_name(const MapRecords& records, const Party& party) {
  const auto who = records.who.find(party.who);
  return who == records.who.end() ? party.slug : who->second.name;
}

std::optional<std::int64_t> ring_of_event(const RingSet& rings, std::string_view event) {
  for (const Ring& ring : rings.rings) {
    if (std::find(ring.events.begin(), ring.events.end(), event) != ring.events.end()) return ring.index;
  }
  return std::nullopt;
}

bool is_returning_event(std::string_view event) {
  return event == "renewed" || event == "reordered" || event == "repeat_use" || event == "reinvested";
}

// Outer rings first, then by slug; equal rows keep their order. The rows
// are large, so their order is found first and each is moved only once.
void sort_by_ring_then_slug(std::vector<PlacedParty>& parties) {
  std::vector<size_t> order(parties.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const PlacedParty& a = parties[x];
    const PlacedParty& b = parties[y];
    if (a.placement.ring != b.placement.ring) return a.placement.ring > b.placement.ring;
    return a.slug < b.slug;
  });
  std::vector<PlacedParty> sorted;
  sorted.reserve(parties.size());
  for (size_t i : order) sorted.push_back(std::move(parties[i]));
  parties = std::move(sorted);
}

}  // namespace

// ---- placement -----------------------------------------------------------------

Placement place_party(const std::vector<const LogLine*>& events, const RingSet& rings, std::string_view day,
                      std::int64_t window_days) {
  const auto day_read = parse_iso_date(day);
  const std::int64_t today = day_read.value_or(std::numeric_limits<std::int64_t>::max());
  std::vector<const LogLine*> kept = log_lines_until(events, day_read);
  std::stable_sort(kept.begin(), kept.end(), [](const LogLine* a, const LogLine* b) { return a->date < b->date; });

  std::optional<std::int64_t> start_ring;
  if (rings.profile.start_event) start_ring = ring_of_event(rings, *rings.profile.start_event);
  std::optional<std::string> lapse;
  if (start_ring) {
    for (const LogLine* e : kept) {
      if (e->event == "lapsed") lapse = e->date;
    }
  }

  Placement placement;
  bool counted = false;
  for (const LogLine* e : kept) {
    const auto ring = ring_of_event(rings, e->event);
    if (!ring) continue;
    if (lapse && *ring >= *start_ring && e->date <= *lapse) continue;
    if (is_returning_event(e->event) && day_read && today - *parse_iso_date(e->date) > window_days) continue;
    if (!counted || *ring > placement.ring) placement.since = e->date;
    if (!counted || *ring >= placement.ring) {
      placement.because = *e;
      placement.ring = *ring;
    }
    counted = true;
  }
  if (!counted) placement = Placement{};
  placement.ring_name = rings.rings.at(static_cast<size_t>(placement.ring)).name;
  return placement;
}

bool may_contact_party(const MapRecords& records, const Party& party, std::string_view day) {
  if (const auto who = records.who.find(party.who); who != records.who.end() && who->second.do_not_contact)
    return false;
  if (party.not_now) {
    const auto until = parse_iso_date(*party.not_now);
    const auto today = parse_iso_date(day);
    if (until && today && *today < *until) return false;
  }
  const bool said_no = std::any_of(party.log.begin(), party.log.end(), [](const LogLine& line) {
    return line.event == "unsubscribed" || line.event == "declined";
  });
  if (said_no) return party.not_now.has_value();
  return true;
}

std::string path_since_key(const MapRecords& records, const PathIn& path) {
  for (const auto& [slug, who] : records.who) {
    for (const Connection& c : who.connections) {
      if (c.member == path.member && c.source == path.source) return c.since.value_or(std::string(kUndatedKey));
    }
  }
  return std::string(kUndatedKey);
}

bool path_precedes(const MapRecords& records, const PathIn& a, const PathIn& b) {
  if (a.degree != b.degree) return a.degree < b.degree;
  const std::string ka = path_since_key(records, a);
  const std::string kb = path_since_key(records, b);
  if (ka != kb) return ka < kb;
  return a.member < b.member;
}

std::vector<PathIn> paths_in(const MapLookup& map, const Party& party) {
  const MapRecords& records = map.records();
  const auto& team = records.map.team;
  // Each path with its date key, worked out once: the order is that of
  // `path_precedes`, without a walk of the who table per comparison.
  struct Keyed {
    PathIn path;
    std::string_view since;
  };
  std::vector<Keyed> keyed;
  auto add = [&](const Who& who, std::optional<std::string> through) {
    for (const Connection& c : who.connections) {
      if (!team.empty() && std::find(team.begin(), team.end(), c.member) == team.end()) continue;
      keyed.push_back({{c.member, c.network, c.degree, c.via, through, c.source}, map.since_key(c.member, c.source)});
    }
  };
  if (const auto own = records.who.find(party.who); own != records.who.end()) add(own->second, std::nullopt);
  for (const Who* who : map.organisation_members(party.who)) add(*who, who->slug);
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.path.degree, a.since, a.path.member) < std::tie(b.path.degree, b.since, b.path.member);
  });
  std::vector<PathIn> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.path));
  return out;
}

std::vector<PlacedParty> placed_parties(const MapLookup& map, std::string_view day) {
  const MapRecords& records = map.records();
  const RingSet& rings = records.map.rings;
  std::unordered_map<std::string_view, Placement> placements;
  std::unordered_map<std::string_view, std::vector<std::string>> members;
  std::vector<bool> is_member;
  for (const Party& p : records.parties) {
    placements[p.slug] = place_party(map.party_events(p), rings, day, records.map.returning_window_days);
    const auto org = map.organisation_party(p);
    if (org) members[org->slug].push_back(p.slug);
    is_member.push_back(org != nullptr);
  }
  std::vector<PlacedParty> out;
  out.reserve(records.parties.size());
  for (size_t i = 0; i < records.parties.size(); ++i) {
    if (is_member[i]) continue;
    const Party& p = records.parties[i];
    PlacedParty placed;
    placed.slug = p.slug;
    placed.kind = p.kind;
    placed.sector = p.sector;
    placed.owner = p.owner;
    placed.name = who_name(records, p);
    placed.value = p.business_case.value;
    placed.placement = placements.at(p.slug);
    placed.last_touch = latest_touch(map.party_events(p), day);
    if (const auto it = members.find(p.slug); it != members.end()) placed.members = it->second;
    for (const std::string& slug : placed.members) {
      const Placement& theirs = placements.at(slug);
      if (theirs.ring > placed.placement.ring ||
          (theirs.ring == placed.placement.ring && !placed.placement.because && theirs.because)) {
        placed.placement = theirs;
      }
      if (const Party* member = map.party(slug)) {
        const auto touch = latest_touch(map.party_events(*member), day);
        if (touch && (!placed.last_touch || *touch > *placed.last_touch)) placed.last_touch = touch;
      }
    }
    const auto today = parse_iso_date(day);
    const auto since = placed.placement.since ? parse_iso_date(*placed.placement.since) : std::nullopt;
    if (today && since) placed.days_in_ring = *today - *since;
    placed.next_step = p.next_step;
    placed.due = p.due;
    placed.next_step_talk = p.next_step_talk;
    placed.next_step_by = p.next_step_by;
    placed.paths = paths_in(map, p);
    out.push_back(std::move(placed));
  }
  sort_by_ring_then_slug(out);
  return out;
}

// ---- selections ----------------------------------------------------------------

std::vector<const LogLine*> log_lines_until(const std::vector<const LogLine*>& lines,
                                            std::optional<std::int64_t> limit) {
  std::vector<const LogLine*> out;
  for (const LogLine* line : lines) {
    const auto d = parse_iso_date(line->date);
    if (d && (!limit || *d <= *limit)) out.push_back(line);
  }
  return out;
}

std::vector<const PlacedParty*> cell_party_rows(const std::vector<PlacedParty>& rows, std::string_view sector,
                                                std::int64_t ring) {
  std::vector<const PlacedParty*> out;
  for (const PlacedParty& row : rows) {
    if (row.sector == sector && row.placement.ring == ring) out.push_back(&row);
  }
  return out;
}

std::vector<const Who*> organisation_members(const std::map<std::string, Who>& who, std::string_view slug) {
  std::vector<const Who*> out;  // the table's order: by slug
  for (const auto& [key, record] : who) {
    if (record.organisation == slug && record.slug != slug) out.push_back(&record);
  }
  return out;
}

std::vector<Count> ring_cell_counts(const std::vector<Cell>& cells, std::int64_t ring) {
  std::vector<Count> out;
  for (const Cell& cell : cells) {
    if (cell.ring == ring) out.push_back(cell.count);
  }
  return out;
}

std::vector<Count> compute_ring_totals(const std::vector<Ring>& rings, const std::vector<Cell>& cells) {
  std::vector<Count> out;
  for (const Ring& ring : rings) {
    bool all_exact = true;
    std::uint64_t known = 0;
    for (const Count& count : ring_cell_counts(cells, ring.index)) {
      all_exact = all_exact && count.state == "exact";
      known += count.n.value_or(0);
    }
    if (all_exact)
      out.push_back({"exact", known});
    else if (known > 0)
      out.push_back({"at_least", known});
    else
      out.push_back({"unknown", std::nullopt});
  }
  return out;
}

std::vector<Quiet> quiet_parties(const std::vector<PlacedParty>& rows, const MapLookup& map, std::string_view day) {
  std::vector<Quiet> out;
  for (const PlacedParty& row : rows) {
    const std::int64_t ring = row.placement.ring;
    if (ring < 1 || ring > 4) continue;
    const Party* party = map.party(row.slug);
    if (!party || !may_contact_party(map.records(), *party, day)) continue;
    if (!row.days_in_ring || *row.days_in_ring <= 21) continue;
    out.push_back({row.slug, row.name, ring, row.last_touch, row.days_in_ring});
  }
  return out;
}

// ---- summary -------------------------------------------------------------------

namespace {

// The summary, the board and the movement of a day from the parties placed
// on it: a read places them once and shares them.
Summary summary_of(const MapLookup& lookup, std::vector<PlacedParty> placed, std::string_view day) {
  const MapRecords& records = lookup.records();
  const MapFile& map = records.map;
  Summary s;
  s.map = map.slug;
  s.name = map.name;
  s.as_of = std::string(day);
  s.rings = map.rings.rings;
  s.sectors = map.rings.profile.sectors;
  s.market_estimate = map.market_estimate;
  s.market = map.market;
  s.markets = map.markets;
  s.lede = map.lede;
  s.maturity = map.maturity;
  s.shared = map.shared;
  s.profile = map.rings.profile.kind;
  s.parties = std::move(placed);
  for (const MapDoubt& d : records.doubts) s.problems.push_back({d.about, d.line, d.what});

  // The latest tally of each (sector, source, ring); of equal dates the later line.
  std::map<std::tuple<std::string, std::string, std::int64_t>, const Tally*> latest;
  for (const Tally& t : records.tallies) {
    if (t.date > day) continue;
    const auto key = std::tuple{t.sector, t.source.scheme + ":" + t.source.reference, t.ring};
    auto [it, fresh] = latest.try_emplace(key, &t);
    if (!fresh && !(t.date < it->second->date)) it->second = &t;
  }

  for (const std::string& sector : s.sectors) {
    for (const Ring& ring : s.rings) {
      Cell cell;
      cell.sector = sector;
      cell.ring = ring.index;
      for (const auto& [key, tally] : latest) {
        if (std::get<0>(key) == sector && std::get<2>(key) == ring.index) cell.anonymous += tally->count;
      }
      cell.watched = std::any_of(map.sources.begin(), map.sources.end(), [&](const SourceLine& line) {
        return line.sector == sector && std::find(line.rings.begin(), line.rings.end(), ring.index) != line.rings.end();
      });
      for (const PlacedParty* row : cell_party_rows(s.parties, sector, ring.index)) {
        const PlacedParty& placed = *row;
        ++cell.parties;
        cell.slugs.push_back(placed.slug);
        ++cell.by_owner[placed.owner.value_or("unknown")];
        ++cell.by_kind[placed.kind];
        const Party* party = lookup.party(placed.slug);
        if (!party) continue;
        const BusinessCase& bc = party->business_case;
        if (bc.value == "free") ++cell.free;
        if (bc.value == "paying") ++cell.paying;
        if (bc.amount && bc.currency) {
          if (!bc.per || *bc.per == "month")
            cell.value.monthly[*bc.currency] += *bc.amount;
          else if (*bc.per == "year")
            cell.value.monthly[*bc.currency] += *bc.amount / 12;
        }
      }
      const std::uint64_t n = cell.parties + cell.anonymous;
      if (cell.watched)
        cell.count = {"exact", n};
      else if (n > 0)
        cell.count = {"at_least", n};
      else
        cell.count = {"unknown", std::nullopt};
      s.cells.push_back(std::move(cell));
    }
  }

  s.ring_totals = compute_ring_totals(s.rings, s.cells);
  return s;
}

}  // namespace

Summary build_summary(const MapLookup& lookup, std::string_view day) {
  return summary_of(lookup, placed_parties(lookup, day), day);
}

// ---- board ---------------------------------------------------------------------

namespace {

Movement movement_of(const MapLookup& map, const std::vector<PlacedParty>& then, const std::vector<PlacedParty>& now,
                     std::string_view start, std::string_view day) {
  const MapRecords& records = map.records();
  std::unordered_map<std::string_view, const PlacedParty*> earlier_by_slug;
  for (const PlacedParty& t : then) earlier_by_slug.try_emplace(t.slug, &t);
  Movement m;
  m.from = std::string(start);
  m.to = std::string(day);
  for (const std::string& sector : records.map.rings.profile.sectors) m.flows.push_back({sector});
  auto existed = [&](std::string_view slug) {
    const Party* p = map.party(slug);
    if (!p) return false;
    const auto events = map.party_events(*p);
    return std::any_of(events.begin(), events.end(), [&](const LogLine* e) { return e->date <= start; });
  };
  for (const PlacedParty& n : now) {
    bool was = existed(n.slug);
    for (size_t i = 0; !was && i < n.members.size(); ++i) was = existed(n.members[i]);
    std::optional<std::int64_t> from;  // absent: the party is new
    if (was) {
      if (const auto earlier = earlier_by_slug.find(n.slug); earlier != earlier_by_slug.end()) {
        if (earlier->second->placement.ring == n.placement.ring) continue;
        from = earlier->second->placement.ring;
      }
    }
    m.moves.push_back({n.slug, n.name, n.sector, from, n.placement.ring, n.placement.because});
    const auto flow =
        std::find_if(m.flows.begin(), m.flows.end(), [&](const SectorFlow& f) { return f.sector == n.sector; });
    if (flow == m.flows.end()) continue;
    if (!from)
      ++flow->new_;
    else if (*from < n.placement.ring)
      ++flow->moved_in;
    else
      ++flow->moved_out;
  }
  std::stable_sort(m.moves.begin(), m.moves.end(), [](const Move& a, const Move& b) {
    if (a.to != b.to) return a.to > b.to;
    return a.slug < b.slug;
  });
  return m;
}

Board board_of(const MapLookup& map, const std::vector<PlacedParty>& placed, std::string_view day,
               std::int64_t window_days) {
  const MapRecords& records = map.records();
  Board board;
  board.today = std::string(day);
  const std::int64_t today = parse_iso_date(day).value_or(0);
  auto overdue = [&](const std::optional<std::string>& due) {
    const auto d = due ? parse_iso_date(*due) : std::nullopt;
    return d && *d < today;
  };
  for (const Party& p : records.parties) {
    if (!p.next_step) continue;
    board.due.push_back({p.path, who_name(records, p), *p.next_step, p.due, overdue(p.due),
                         may_contact_party(records, p, day), p.next_step_talk, p.next_step_by});
  }
  for (const Opportunity& o : records.opportunities) {
    if (o.status != "open" || !o.next_step) continue;
    bool may = true;
    for (const std::string& slug : o.parties) {
      if (const Party* p = map.party(slug); p && !may_contact_party(records, *p, day)) may = false;
    }
    board.due.push_back({o.path, o.title, *o.next_step, o.due, overdue(o.due), may, o.next_step_talk, o.next_step_by});
  }
  std::stable_sort(board.due.begin(), board.due.end(), [](const Due& a, const Due& b) {
    if (a.due.has_value() != b.due.has_value()) return a.due.has_value();
    if (a.due) return *a.due < *b.due;
    return a.title < b.title;
  });
  for (const Due& d : board.due) {
    if (d.next_step_by && *d.next_step_by != "person") continue;
    ++board.yours;
    if (d.overdue) ++board.yours_late;
  }

  auto may_contact = [&](const PlacedParty& pp) {
    const Party* p = map.party(pp.slug);
    return p && may_contact_party(records, *p, day);
  };
  board.stuck = quiet_parties(placed, map, day);
  board.by_party = next_actions(map, placed, day);
  for (const PlacedParty& pp : placed) {
    if (pp.placement.ring < 2 || !may_contact(pp)) continue;
    const auto touched = pp.last_touch ? parse_iso_date(*pp.last_touch) : std::nullopt;
    std::optional<std::int64_t> days;
    if (touched) days = today - *touched;
    if (days && *days <= 30) continue;
    board.quiet.push_back({pp.slug, pp.name, pp.placement.ring, pp.last_touch, days});
  }

  const std::int64_t window = std::clamp<std::int64_t>(window_days, 0, kMaxWindowDays);
  const std::string start = base::civil_day_text_of_days(today - window);
  board.past = movement_of(map, placed_parties(map, start), placed, start, day);
  return board;
}

}  // namespace

Movement movement_between(const MapLookup& map, std::string_view start, std::string_view day) {
  return movement_of(map, placed_parties(map, start), placed_parties(map, day), start, day);
}

Board build_board(const MapLookup& map, std::string_view day, std::int64_t window_days) {
  return board_of(map, placed_parties(map, day), day, window_days);
}

std::optional<MapScreen> read_map_as_of(const MapProfile& profile, const VaultFileSet& files, std::string_view slug,
                                        std::string_view day, std::int64_t window_days,
                                        const std::optional<std::vector<std::string>>& ring_names) {
  const auto folder = read_map_folder(profile, files, slug);
  if (!folder) return std::nullopt;
  const MapRecords records = check_map_folder(profile, *folder, ring_names);
  if (!parse_iso_date(day)) return std::nullopt;
  const MapLookup map(records);
  std::vector<PlacedParty> placed = placed_parties(map, day);
  Board board = board_of(map, placed, day, window_days);
  return MapScreen{summary_of(map, std::move(placed), day), std::move(board)};
}

std::optional<MapScreen> read_growth_map_as_of(const VaultFileSet& files, std::string_view slug, std::string_view day,
                                               std::int64_t window_days) {
  return read_map_as_of(growth_profile(), files, slug, day, window_days);
}

namespace {

struct Candidate {
  std::string step;
  std::optional<std::string> due;
  std::optional<std::string> talk;
  std::optional<std::string> deal;
};

// The earliest due date wins; a date beats none; the first stays on ties.
const Candidate* soonest(const std::vector<Candidate>& candidates) {
  const Candidate* best = nullptr;
  for (const Candidate& c : candidates) {
    if (!best || (c.due && (!best->due || *c.due < *best->due))) best = &c;
  }
  return best;
}

}  // namespace

std::vector<NextAction> next_actions(const MapLookup& map, std::string_view today) {
  return next_actions(map, placed_parties(map, today), today);
}

std::vector<NextAction> next_actions(const MapLookup& map, const std::vector<PlacedParty>& placed_rows,
                                     std::string_view today) {
  const MapRecords& records = map.records();
  const std::int64_t day = parse_iso_date(today).value_or(0);
  std::vector<NextAction> out;
  for (const PlacedParty& placed : placed_rows) {
    const Party* record = map.party(placed.slug);
    if (!record) continue;
    std::vector<std::string_view> keys{placed.slug};
    for (const std::string& m : placed.members) keys.emplace_back(m);
    std::vector<Candidate> candidates;
    for (std::string_view key : keys) {
      const Party* p = map.party(key);
      if (p && p->next_step) candidates.push_back({*p->next_step, p->due, p->next_step_talk, std::nullopt});
    }
    if (candidates.empty()) {
      for (const Opportunity& o : records.opportunities) {
        if (o.status != "open" || !o.next_step) continue;
        const bool names = std::any_of(keys.begin(), keys.end(), [&](std::string_view k) {
          return std::find(o.parties.begin(), o.parties.end(), k) != o.parties.end();
        });
        if (names) candidates.push_back({*o.next_step, o.due, o.next_step_talk, o.title});
      }
    }
    NextAction row;
    row.slug = placed.slug;
    row.name = placed.name;
    row.ring = placed.placement.ring < 0 ? 0 : static_cast<std::uint64_t>(placed.placement.ring);
    row.ring_name = placed.placement.ring_name;
    row.last_touch = placed.last_touch;
    if (const Candidate* c = soonest(candidates)) {
      const auto due = c->due ? parse_iso_date(*c->due) : std::nullopt;
      row.when = !due ? When::undated : *due < day ? When::overdue : When::dated;
      row.next_step = c->step;
      row.due = c->due;
      row.next_step_talk = c->talk;
      row.deal = c->deal;
    } else if (may_contact_party(records, *record, today)) {
      row.when = When::no_step;
    } else {
      continue;
    }
    out.push_back(std::move(row));
  }
  std::stable_sort(out.begin(), out.end(), [](const NextAction& a, const NextAction& b) {
    if (a.when != b.when) return a.when < b.when;
    if (a.when == When::overdue || a.when == When::dated) {
      if (a.due != b.due) return a.due < b.due;
    } else if (a.ring != b.ring) {
      return a.ring > b.ring;
    }
    return a.name < b.name;
  });
  return out;
}

}  // namespace qm::decisions::maps
