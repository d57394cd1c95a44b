// The map checker: every reader over one map folder, then the rules that
// hold between records; and the questions asked of a checked map's logs and
// next steps.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "decisions/life_periods.h"
#include "decisions/maps/map_lookup.h"
#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

namespace {

bool has_event(const std::vector<LogLine>& log, std::initializer_list<std::string_view> words) {
  return std::any_of(log.begin(), log.end(), [&](const LogLine& line) {
    return std::find(words.begin(), words.end(), line.event) != words.end();
  });
}

bool outside_team(const std::optional<std::string>& owner, const std::vector<std::string>& team) {
  return owner && !team.empty() && std::find(team.begin(), team.end(), *owner) == team.end();
}

}  // namespace

MapRecords check_map_folder(const MapProfile& profile, const MapFolder& folder,
                            const std::optional<std::vector<std::string>>& ring_names) {
  MapRecords r;
  Doubts& doubts = r.doubts;
  r.map = read_map_file(profile, folder.map, folder.slug, doubts, ring_names);
  const RingSet& rings = r.map.rings;
  std::vector<std::string> who_order;  // folder order, for the via rule
  for (const VaultFile& file : folder.who) {
    Who who = read_who(file, doubts);
    who_order.push_back(who.slug);
    r.who[who.slug] = std::move(who);
  }
  r.parties.reserve(folder.parties.size());
  r.opportunities.reserve(folder.opportunities.size());
  r.assets.reserve(folder.assets.size());
  for (const VaultFile& file : folder.parties) r.parties.push_back(read_party(file, rings, doubts));
  for (const VaultFile& file : folder.opportunities)
    r.opportunities.push_back(read_opportunity(file, rings.profile, doubts));
  if (folder.tallies) r.tallies = read_tallies(*folder.tallies, rings, doubts);

  // W1, visiting the who records in folder order (each slug once).
  std::set<std::string> visited;
  for (const std::string& slug : who_order) {
    if (!visited.insert(slug).second) continue;
    for (const Connection& c : r.who.at(slug).connections) {
      if (c.via && !r.who.contains(*c.via)) {
        doubts.push_back({c.path, c.line, fmt::format("`via {0}` has no who/{0}.md", *c.via)});
      }
    }
  }

  std::set<std::string> party_slugs;
  std::set<std::string> opportunity_slugs;
  for (const Party& p : r.parties) party_slugs.insert(p.slug);
  for (const Opportunity& o : r.opportunities) opportunity_slugs.insert(o.slug);

  for (const Party& p : r.parties) {
    const auto who = r.who.find(p.who);
    if (who == r.who.end()) doubts.push_back(file_doubt(p.path, fmt::format("`who: {0}` has no who/{0}.md", p.who)));
    if (outside_team(p.owner, r.map.team)) {
      doubts.push_back(file_doubt(p.path, fmt::format("`owner: {}` is not in the map's team", *p.owner)));
    }
    if (has_event(p.log, {"unsubscribed", "declined"}) && !p.not_now &&
        (who == r.who.end() || !who->second.do_not_contact)) {
      doubts.push_back(
          file_doubt(p.path, "they said no, and there is no `not_now` here or `do_not_contact` on their who/ file"));
    }
  }
  for (const Party& p : r.parties) {
    if (p.kind != "partner" && p.kind != "investor") continue;
    for (const LogLine& line : p.log) {
      if (line.event == "recommended" || line.event == "referred") {
        doubts.push_back({p.path, line.line,
                          fmt::format("a {}'s introduction is `introduced` (ring 4); `{}` (ring 8) is for someone who "
                                      "used the product",
                                      p.kind, line.event)});
      }
    }
  }
  for (const Opportunity& o : r.opportunities) {
    if (o.status == "open" && has_event(o.log, {"unsubscribed", "declined"})) {
      doubts.push_back(
          file_doubt(o.path, "a no to this deal: set `status: lost` (a no to the person is `not_now` on their party)"));
    }
    if (o.part_of && (*o.part_of == o.slug || !opportunity_slugs.contains(*o.part_of))) {
      doubts.push_back(
          file_doubt(o.path, fmt::format("`part_of: {}` names no other opportunity on this map", *o.part_of)));
    }
    for (const std::string& listed : o.parties) {
      if (!party_slugs.contains(listed)) {
        doubts.push_back(file_doubt(o.path, fmt::format("lists `{}`, which has no party file on this map", listed)));
      }
    }
  }

  for (const VaultFile& file : folder.assets) r.assets.push_back(read_asset(file, doubts));
  std::map<std::string, const Asset*> assets;
  for (const Asset& a : r.assets) assets[a.slug] = &a;
  for (const Asset& a : r.assets) {
    if (party_slugs.contains(a.slug)) {
      doubts.push_back(
          file_doubt(a.path, fmt::format("`{0}` is both an asset and a party: `via {0}` cannot tell which", a.slug)));
    }
    if (a.kind == "piece") {
      if (!a.part_of) {
        doubts.push_back(file_doubt(a.path, "a piece needs `part_of: <place>`"));
      } else if (const auto place = assets.find(*a.part_of); place == assets.end()) {
        doubts.push_back(file_doubt(a.path, fmt::format("`part_of: {0}` has no assets/{0}.md", *a.part_of)));
      } else if (place->second->kind != "place") {
        doubts.push_back(file_doubt(a.path, fmt::format("`part_of: {}` is a piece, not a place", *a.part_of)));
      }
    } else if (a.kind == "place" && a.part_of) {
      doubts.push_back(file_doubt(a.path, "a place is not `part_of` anything"));
    }
    if (outside_team(a.owner, r.map.team)) {
      doubts.push_back(file_doubt(a.path, fmt::format("`owner: {}` is not in the map's team", *a.owner)));
    }
    if (a.pieces && a.kind != "place") doubts.push_back(file_doubt(a.path, "only a place has `## Pieces`"));
    for (const AssetLink& link : a.links) {
      if (link.to != "product" && !assets.contains(link.to)) {
        doubts.push_back(
            {a.path, link.line, fmt::format("links to `{0}`, which has no assets/{0}.md (or `product`)", link.to)});
      }
    }
  }

  auto check_route = [&](const LogLine& line) {
    if (line.via && !assets.contains(*line.via) && !party_slugs.contains(*line.via)) {
      doubts.push_back(
          {line.file, line.line,
           fmt::format("`via {}` names no asset or party on this map: the line counts, without the edge", *line.via)});
    }
  };
  for (const Party& p : r.parties) std::for_each(p.log.begin(), p.log.end(), check_route);
  for (const Opportunity& o : r.opportunities) std::for_each(o.log.begin(), o.log.end(), check_route);
  for (const Tally& t : r.tallies) {
    if (t.via && !assets.contains(*t.via)) {
      doubts.push_back(
          {folder.tallies->path, t.line,
           fmt::format("`via {}` names no asset on this map: the count stands, without the edge", *t.via)});
    }
  }
  return r;
}

MapRecords check_growth_map(const MapFolder& folder) { return check_map_folder(growth_profile(), folder); }

std::optional<std::string> organisation_party(const MapRecords& records, const Party& party) {
  const Party* org = MapLookup(records).organisation_party(party);
  return org ? std::optional<std::string>(org->slug) : std::nullopt;
}

namespace {

// Every agent step of the records, parties first, that `keep` accepts by its
// due day.
template <class Keep>
std::vector<AgentStepDue> agent_steps(const MapRecords& records, const Keep& keep) {
  std::vector<AgentStepDue> out;
  auto consider = [&](const auto& record, const std::string& title) {
    if (record.next_step_by != "agent" || !record.due || !record.next_step) return;
    if (!parse_iso_date(*record.due) || !keep(*record.due)) return;
    out.push_back({record.path, title, *record.next_step, *record.due});
  };
  for (const Party& p : records.parties) consider(p, p.who);
  for (const Opportunity& o : records.opportunities) consider(o, o.title);
  return out;
}

}  // namespace

std::vector<AgentStepDue> agent_steps_due(const MapRecords& records, std::string_view day) {
  const auto today = parse_iso_date(day);
  if (!today) return {};
  return agent_steps(records, [&](const std::string& due) { return *parse_iso_date(due) <= *today; });
}

std::optional<AgentStepDue> next_agent_step_after(const MapRecords& records, std::string_view day) {
  const auto today = parse_iso_date(day);
  if (!today) return std::nullopt;
  auto later = agent_steps(records, [&](const std::string& due) { return *parse_iso_date(due) > *today; });
  if (later.empty()) return std::nullopt;
  // The first of the earliest: a stable pick keeps parties before opportunities.
  return *std::min_element(later.begin(), later.end(), [](const AgentStepDue& a, const AgentStepDue& b) {
    return *parse_iso_date(a.due) < *parse_iso_date(b.due);
  });
}

// ---- log queries -------------------------------------------------------------

std::vector<const LogLine*> party_events(const std::vector<Opportunity>& opportunities, const Party& party) {
  std::vector<const LogLine*> out;
  for (const LogLine& line : party.log) out.push_back(&line);
  for (const Opportunity& o : opportunities) {
    if (std::find(o.parties.begin(), o.parties.end(), party.slug) == o.parties.end()) continue;
    for (const LogLine& line : o.log) out.push_back(&line);
  }
  return out;
}

std::optional<std::string> last_touch(const MapRecords& records, const Party& party, std::string_view day) {
  return latest_touch(party_events(records.opportunities, party), day);
}

std::optional<std::string> latest_touch(const std::vector<const LogLine*>& events, std::string_view day) {
  std::optional<std::string> best;
  for (const LogLine* line : events) {
    if (line->event == "note" || line->date > day) continue;
    if (!best || line->date > *best) best = line->date;
  }
  return best;
}

std::optional<std::string> first_release_entry(const Asset& asset, std::string_view day) {
  std::optional<std::string> first;
  for (const LogLine& line : asset.log) {
    const bool release =
        line.event == "sent" || line.event == "held" || line.event == "launched" || line.event == "published";
    if (release && line.date <= day && (!first || line.date < *first)) first = line.date;
  }
  return first;
}

std::optional<std::string> asset_ended_on(const Asset& asset, std::string_view day) {
  std::optional<std::string> end;
  for (const LogLine& line : asset.log) {
    if ((line.event == "ended" || line.event == "archived") && line.date <= day && (!end || line.date > *end))
      end = line.date;
  }
  if (!end) return std::nullopt;
  if (const auto release = first_release_entry(asset, day); release && *release > *end) return std::nullopt;
  return end;
}

bool never_in_conversation(const Party& party) {
  return !has_event(party.log, {"met", "wrote", "asked", "called", "posted", "replied"});
}

}  // namespace qm::decisions::maps
