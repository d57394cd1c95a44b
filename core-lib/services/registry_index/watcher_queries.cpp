#include "core-lib/services/registry_index/watcher_queries.h"

#include <fmt/format.h>

#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"

namespace qm::index {

namespace {

constexpr std::string_view kPendingEnrichment =
    "SELECT file_path, photo_uuid, people, latitude FROM registry_items "
    "WHERE photo_uuid IS NOT NULL AND photo_uuid != '' AND item_type IN ('photo', 'video') "
    "AND (people IS NULL OR (latitude IS NULL AND COALESCE(no_location, 0) = 0)) "
    "ORDER BY captured_at DESC LIMIT ?1";

constexpr std::string_view kPendingGeocode =
    "SELECT file_path, latitude, longitude FROM registry_items "
    "WHERE item_type IN ('photo', 'video') AND latitude IS NOT NULL AND longitude IS NOT NULL "
    "AND COALESCE(locality, '') = '' AND COALESCE(country, '') = '' "
    "AND (CAST(round(latitude * 1000) AS INTEGER) || ',' || CAST(round(longitude * 1000) AS INTEGER)) "
    "NOT IN (SELECT value FROM json_each(?2)) "
    "ORDER BY captured_at DESC LIMIT ?1";

constexpr std::size_t kMaxExcluded = 5000;

}  // namespace

Result<std::vector<EnrichmentItem>> pending_enrichment_items(RegistryIndex& index, std::int64_t limit) {
  auto db = index.lock();
  auto stmt = db->prepare(kPendingEnrichment);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, limit); !r) return fail(r.error());
  std::vector<EnrichmentItem> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    RowReader row(*stmt);
    EnrichmentItem item{row.text(0), row.optional_text(1), row.optional_text(2), row.optional_real(3)};
    if (!row.failed()) out.push_back(std::move(item));
  }
  return out;
}

Result<std::vector<GeocodeItem>> pending_geocode_items(
    RegistryIndex& index, std::int64_t limit, const std::vector<std::pair<std::int64_t, std::int64_t>>& exclude) {
  std::string keys = "[";
  for (std::size_t i = 0; i < exclude.size() && i < kMaxExcluded; ++i)
    keys += fmt::format("{}\"{},{}\"", i == 0 ? "" : ",", exclude[i].first, exclude[i].second);
  keys += "]";
  auto db = index.lock();
  auto stmt = db->prepare(kPendingGeocode);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, limit); !r) return fail(r.error());
  if (auto r = stmt->bind(2, keys); !r) return fail(r.error());
  std::vector<GeocodeItem> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    RowReader row(*stmt);
    GeocodeItem item{row.text(0), row.real(1), row.real(2)};
    if (!row.failed()) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace qm::index
