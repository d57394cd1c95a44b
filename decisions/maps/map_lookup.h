// What a read of a map's state asks of its records again and again,
// gathered once: the party of a slug, the parties of a who file, the people
// of an organisation, the opportunities of a party and the day each
// connection has been known since. Every question is then a table lookup,
// so a read grows in step with the records, not with their square.
//
//   const MapLookup map(records);                  // one pass over the records
//   if (const Party* p = map.party("ann")) show(map.organisation_party(*p));
//
// Rules a caller must know:
// - The lookup holds views into the records: they must outlive it and stay
//   unchanged while it is in use.
// - A function that takes a `MapLookup` may be handed the records
//   themselves; it then builds one for that call. A caller that asks
//   several questions of one map builds one lookup and passes it on.
// - Every answer is the one a walk over the records in their own order
//   gives: the first party with a slug, the first matching connection of
//   the who table (by slug, then file order).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

// The date key of a connection without a `since` day, or of a path that no
// connection gives; it sorts after every dated key.
inline constexpr std::string_view kUndatedKey = "9999-99-99";

class MapLookup {
 public:
  MapLookup(const MapRecords& records);  // NOLINT: a function taking a lookup accepts the records
  MapLookup(const MapLookup&) = delete;
  MapLookup& operator=(const MapLookup&) = delete;

  const MapRecords& records() const { return records_; }

  // The first party with the slug.
  const Party* party(std::string_view slug) const;

  // The party standing for the party's organisation: the first other party
  // whose `who` is the organisation its who file names.
  const Party* organisation_party(const Party& party) const;

  // The who records, in the table's order, that name `slug` as their
  // organisation (the organisation's own record aside).
  const std::vector<const Who*>& organisation_members(std::string_view slug) const;

  // The party's own log lines, then those of every opportunity that lists
  // it, in the opportunities' order.
  std::vector<const LogLine*> party_events(const Party& party) const;

  // The `since` day of the first connection of `member` cited with exactly
  // `source`, visiting the who table in its order and each file's
  // connections in file order; `kUndatedKey` when it has none or there is no
  // such connection.
  std::string_view since_key(std::string_view member, const Citation& source) const;

 private:
  // member, scheme, reference, has read, read
  using ConnectionKey = std::tuple<std::string_view, std::string_view, std::string_view, bool, std::string_view>;

  const MapRecords& records_;
  std::unordered_map<std::string_view, const Party*> party_by_slug_;
  std::unordered_map<std::string_view, std::vector<const Party*>> parties_by_who_;
  std::unordered_map<std::string_view, std::vector<const Who*>> members_;
  std::unordered_map<std::string_view, std::vector<const Opportunity*>> opportunities_;
  std::map<ConnectionKey, std::string_view> since_;
};

}  // namespace qm::decisions::maps
