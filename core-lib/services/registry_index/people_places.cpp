#include "core-lib/services/registry_index/people_places.h"

#include <fmt/core.h>

#include <algorithm>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::index {
namespace {

constexpr std::string_view kGeocodingSelect =
    "SELECT file_path, latitude, longitude FROM registry_items "
    "WHERE latitude IS NOT NULL AND longitude IS NOT NULL "
    "AND NOT (latitude = 0.0 AND longitude = 0.0) "
    "AND latitude BETWEEN -90.0 AND 90.0 AND longitude BETWEEN -180.0 AND 180.0 "
    "AND locality IS NULL AND country IS NULL "
    "AND item_type IN ('photo', 'video')";
constexpr std::string_view kGeocodingExclusion =
    " AND (CAST(ROUND(latitude * 1000) AS INTEGER) || ',' || CAST(ROUND(longitude * 1000) AS INTEGER)) NOT IN (";
constexpr std::string_view kGeocodingTail = " ORDER BY captured_at DESC LIMIT ?";

constexpr std::string_view kEnrichmentSql =
    "SELECT file_path, photo_uuid, people, latitude FROM registry_items "
    "WHERE (people IS NULL OR (latitude IS NULL AND COALESCE(no_location, 0) = 0)) "
    "AND photo_uuid IS NOT NULL AND item_type IN ('photo', 'video') "
    "ORDER BY captured_at DESC LIMIT ?";

constexpr std::string_view kRecentPhotosSql =
    "SELECT photo_uuid FROM registry_items WHERE photo_uuid IS NOT NULL AND item_type = 'photo' "
    "AND (is_hidden IS NULL OR is_hidden = 0) ORDER BY captured_at DESC LIMIT ?1";

constexpr std::string_view kPeopleSql =
    "SELECT people FROM registry_items WHERE captured_at >= ? AND captured_at < ? "
    "AND people IS NOT NULL AND people != '' AND item_type IN ('photo', 'video')";

constexpr std::string_view kLocationsSql =
    "SELECT COALESCE(location_name, locality) as loc, COUNT(*) as cnt FROM registry_items "
    "WHERE captured_at >= ? AND captured_at < ? "
    "AND (location_name IS NOT NULL OR locality IS NOT NULL) AND item_type IN ('photo', 'video') "
    "GROUP BY loc ORDER BY cnt DESC";

// Prepares `sql` and checks that it takes exactly `expected` parameters.
// The statements are run again and again on one connection (a day's
// rollup asks two of them per day): compiled once, then reused.
Result<Statement> prepare_with(Connection& db, std::string_view sql, int expected) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (stmt->parameter_count() != expected) {
    return fail(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", expected,
                            stmt->parameter_count()));
  }
  return stmt;
}

// Steps through every row, handing each to `read`; a failure while stepping
// ends the list with the rows read before it, and is returned.
template <class Read>
Result<void> each_row(Statement& stmt, Read read) {
  while (true) {
    auto more = stmt.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    read(stmt);
  }
}

}  // namespace

Result<std::vector<GeocodingCandidate>> items_needing_geocoding(Connection& db, std::int64_t limit,
                                                                const std::vector<CoordinateKey>& excluded) {
  std::string sql(kGeocodingSelect);
  std::size_t exclude = excluded.size();
  if (exclude > kMaxExcludedCoordinates) {
    log::warn(kLogTarget,
              "Geocoding: {} unnameable coordinates exceeds the {} the query can carry — not excluding them this "
              "cycle; they will re-appear in the batch",
              exclude, kMaxExcludedCoordinates);
    exclude = 0;
  }
  if (exclude > 0) {
    sql += kGeocodingExclusion;
    for (std::size_t i = 0; i < exclude; ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
  }
  sql += kGeocodingTail;

  auto stmt = prepare_with(db, sql, static_cast<int>(exclude) + 1);
  if (!stmt) return std::unexpected(stmt.error());
  for (std::size_t i = 0; i < exclude; ++i) {
    auto key = fmt::format("{},{}", excluded[i].first, excluded[i].second);
    if (auto bound = stmt->bind(static_cast<int>(i + 1), key); !bound) return std::unexpected(bound.error());
  }
  if (auto bound = stmt->bind(static_cast<int>(exclude + 1), limit); !bound) return std::unexpected(bound.error());

  std::vector<GeocodingCandidate> out;
  (void)each_row(*stmt, [&](const Statement& row) {
    RowReader r(row);
    GeocodingCandidate c{r.text(0), r.real(1), r.real(2)};
    if (!r.failed()) out.push_back(std::move(c));
  });
  return out;
}

Result<std::vector<EnrichmentCandidate>> items_needing_enrichment(Connection& db, std::int64_t limit) {
  auto stmt = prepare_with(db, kEnrichmentSql, 1);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, limit); !bound) return std::unexpected(bound.error());
  std::vector<EnrichmentCandidate> out;
  (void)each_row(*stmt, [&](const Statement& row) {
    RowReader r(row);
    EnrichmentCandidate c{r.text(0), r.optional_text(1), r.optional_text(2), r.optional_real(3)};
    if (!r.failed()) out.push_back(std::move(c));
  });
  return out;
}

Result<std::vector<std::string>> recent_photo_uuids(Connection& db, std::int64_t limit) {
  auto stmt = prepare_with(db, kRecentPhotosSql, 1);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, limit); !bound) return std::unexpected(bound.error());
  std::vector<std::string> out;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto uuid = stmt->text(0);
    if (!uuid) return std::unexpected(uuid.error());
    out.push_back(std::move(*uuid));
  }
  return out;
}

namespace {

Result<Statement> prepare_span(Connection& db, std::string_view sql, std::int64_t start, std::int64_t end) {
  auto stmt = prepare_with(db, sql, 2);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, start); !bound) return std::unexpected(bound.error());
  if (auto bound = stmt->bind(2, end); !bound) return std::unexpected(bound.error());
  return stmt;
}

}  // namespace

Result<std::vector<std::pair<std::string, std::uint64_t>>> people_counts_in_range(Connection& db, std::int64_t start,
                                                                                  std::int64_t end) {
  auto stmt = prepare_span(db, kPeopleSql, start, end);
  if (!stmt) return std::unexpected(stmt.error());
  // The names in byte order, each with its count: kept sorted as they come
  // (a span names a few people, a day's most often a handful), so that the
  // list is the answer once it is ordered by count, ties by name.
  std::vector<std::pair<std::string, std::uint64_t>> out;
  const auto by_name = [](const std::pair<std::string, std::uint64_t>& entry, std::string_view name) {
    return std::string_view(entry.first) < name;
  };
  auto read = each_row(*stmt, [&](const Statement& row) {
    // A value that is no UTF-8 text is passed over, as its typed read refuses it.
    if (row.column_type(0) != ColumnType::text) return;
    const std::string_view people = row.raw_text(0);
    if (!base::is_valid_utf8(people)) return;
    std::string_view rest = people;
    while (true) {
      auto comma = rest.find(',');
      std::string_view name = base::trim(rest.substr(0, comma));
      if (!name.empty()) {
        auto at = std::lower_bound(out.begin(), out.end(), name, by_name);
        if (at != out.end() && at->first == name)
          ++at->second;
        else
          out.emplace(at, std::string(name), 1);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  });
  // The counts of a part of the span would pass for the span's.
  if (!read) return std::unexpected(read.error());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

Result<std::vector<std::pair<std::string, std::uint64_t>>> location_counts_in_range(Connection& db, std::int64_t start,
                                                                                    std::int64_t end) {
  auto stmt = prepare_span(db, kLocationsSql, start, end);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<std::pair<std::string, std::uint64_t>> out;
  auto read = each_row(*stmt, [&](const Statement& row) {
    RowReader r(row);
    std::string place = r.text(0);
    std::int64_t count = r.integer(1);
    if (!r.failed() && count >= 0) out.emplace_back(std::move(place), static_cast<std::uint64_t>(count));
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

Result<std::vector<GeocodingCandidate>> items_needing_geocoding(RegistryIndex& index, std::int64_t limit,
                                                                const std::vector<CoordinateKey>& excluded) {
  auto db = index.lock();
  return items_needing_geocoding(*db, limit, excluded);
}

Result<std::vector<EnrichmentCandidate>> items_needing_enrichment(RegistryIndex& index, std::int64_t limit) {
  auto db = index.lock();
  return items_needing_enrichment(*db, limit);
}

Result<std::vector<std::string>> recent_photo_uuids(RegistryIndex& index, std::int64_t limit) {
  auto db = index.lock();
  return recent_photo_uuids(*db, limit);
}

Result<std::vector<std::pair<std::string, std::uint64_t>>> people_counts_in_range(RegistryIndex& index,
                                                                                  std::int64_t start,
                                                                                  std::int64_t end) {
  auto db = index.lock();
  return people_counts_in_range(*db, start, end);
}

Result<std::vector<std::pair<std::string, std::uint64_t>>> location_counts_in_range(RegistryIndex& index,
                                                                                    std::int64_t start,
                                                                                    std::int64_t end) {
  auto db = index.lock();
  return location_counts_in_range(*db, start, end);
}

}  // namespace qm::index
