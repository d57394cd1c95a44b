#include "decisions/maps/map_lookup.h"

namespace qm::decisions::maps {
namespace {

std::string_view read_of(const Citation& source) {
  return source.read ? std::string_view(*source.read) : std::string_view();
}

}  // namespace

MapLookup::MapLookup(const MapRecords& records) : records_(records) {
  for (const Party& p : records.parties) {
    party_by_slug_.try_emplace(p.slug, &p);
    parties_by_who_[p.who].push_back(&p);
  }
  for (const auto& [slug, who] : records.who) {
    if (who.organisation && who.slug != *who.organisation) members_[*who.organisation].push_back(&who);
    for (const Connection& c : who.connections) {
      const Citation& s = c.source;
      since_.try_emplace(ConnectionKey{c.member, s.scheme, s.reference, s.read.has_value(), read_of(s)},
                         c.since ? std::string_view(*c.since) : kUndatedKey);
    }
  }
  for (const Opportunity& o : records.opportunities) {
    for (const std::string& slug : o.parties) {
      auto& listed = opportunities_[slug];
      if (listed.empty() || listed.back() != &o) listed.push_back(&o);  // an opportunity counts once per party
    }
  }
}

const Party* MapLookup::party(std::string_view slug) const {
  const auto it = party_by_slug_.find(slug);
  return it == party_by_slug_.end() ? nullptr : it->second;
}

const Party* MapLookup::organisation_party(const Party& party) const {
  const auto who = records_.who.find(party.who);
  if (who == records_.who.end() || !who->second.organisation) return nullptr;
  const auto candidates = parties_by_who_.find(*who->second.organisation);
  if (candidates == parties_by_who_.end()) return nullptr;
  for (const Party* other : candidates->second) {
    if (other->slug != party.slug) return other;
  }
  return nullptr;
}

const std::vector<const Who*>& MapLookup::organisation_members(std::string_view slug) const {
  static const std::vector<const Who*> kNone;
  const auto it = members_.find(slug);
  return it == members_.end() ? kNone : it->second;
}

std::vector<const LogLine*> MapLookup::party_events(const Party& party) const {
  std::vector<const LogLine*> out;
  for (const LogLine& line : party.log) out.push_back(&line);
  if (const auto it = opportunities_.find(party.slug); it != opportunities_.end()) {
    for (const Opportunity* o : it->second) {
      for (const LogLine& line : o->log) out.push_back(&line);
    }
  }
  return out;
}

std::string_view MapLookup::since_key(std::string_view member, const Citation& source) const {
  const auto it =
      since_.find(ConnectionKey{member, source.scheme, source.reference, source.read.has_value(), read_of(source)});
  return it == since_.end() ? kUndatedKey : it->second;
}

}  // namespace qm::decisions::maps
