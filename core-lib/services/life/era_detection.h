// Proposed chapters of the person's life from the registry index alone: the
// dated photos, videos and voice memos of every year, the place that
// dominates each year, consecutive years joined into runs, each run an era
// candidate with its name, slug, months, count, top places and top people.
//
//   auto db = open_life_registry_index_at(index->db_path());   // its own reader
//   Result<std::vector<models::EraCandidate>> eras = detect_era_candidates(*db, identity);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core/models/life_records.h"
#include "platform/error.h"

namespace qm::life {

using NameCounts = std::map<std::string, std::uint64_t>;

// One year of era detection.
struct YearStats {
  std::optional<std::string> dominant_place;
  NameCounts places;
  NameCounts people;
  std::uint64_t total = 0;
  std::uint32_t year = 0;
  friend bool operator==(const YearStats&, const YearStats&) = default;
};

// One record per year, in the order of `years`; a year's place and people
// counts are taken out of their maps. A year missing from a map gets 0 or
// an empty map.
std::vector<YearStats> collect_year_stats(std::vector<std::uint32_t> years,
                                          const std::map<std::uint32_t, std::uint64_t>& totals,
                                          std::map<std::uint32_t, NameCounts>& places,
                                          std::map<std::uint32_t, NameCounts>& people);

// Newest era first; the database's failure of a statement that cannot run.
Result<std::vector<models::EraCandidate>> detect_era_candidates(index::Connection& db,
                                                                const std::optional<std::string>& identity_id);

using CountMap = std::map<std::string, std::uint64_t>;
std::optional<std::string> dominant_place(const CountMap& places, std::uint64_t total);
std::vector<std::string> top_three(const CountMap& counts);
std::string era_slug(const std::string& name, std::int32_t first, std::int32_t last);

}  // namespace qm::life
