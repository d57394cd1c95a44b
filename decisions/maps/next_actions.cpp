#include "decisions/maps/next_actions.h"

#include <algorithm>

#include "decisions/life_periods.h"
#include "decisions/maps/map_lookup.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::maps {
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
