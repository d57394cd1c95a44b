#include "core-lib/services/registry_index/lookups.h"

#include <string>

#include "core-lib/services/registry_index/people_places.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "base/log.h"

namespace qm::index {
namespace {

const std::string kByHash = std::string("SELECT ") + std::string(kTimelineItemColumns) +
                            " FROM registry_items WHERE source_file_xxhash = ? ORDER BY captured_at DESC";
constexpr std::string_view kBySourceFile = "SELECT file_path FROM registry_items WHERE source_file = ? LIMIT 5";
constexpr std::string_view kByPhotoUuid =
    "SELECT file_path, captured_at FROM registry_items WHERE photo_uuid = ?1 LIMIT 1";
constexpr std::string_view kCapturedAtForPath = "SELECT captured_at FROM registry_items WHERE file_path = ?";
constexpr std::string_view kCounts =
    "SELECT SUM(CASE WHEN item_type = 'photo' THEN 1 ELSE 0 END) as photos, "
    "SUM(CASE WHEN item_type = 'video' THEN 1 ELSE 0 END) as videos, "
    "SUM(CASE WHEN item_type = 'voice_memo' THEN 1 ELSE 0 END) as voice_memos, "
    "SUM(CASE WHEN item_type = 'time_entry' THEN 1 ELSE 0 END) as time_entries FROM registry_items";
constexpr std::string_view kCountAll = "SELECT COUNT(*) FROM registry_items";
constexpr std::string_view kCountLibraryPhotos =
    "SELECT COUNT(*) FROM registry_items WHERE photo_uuid IS NOT NULL AND item_type = 'photo' "
    "AND (is_hidden IS NULL OR is_hidden = 0)";

Result<std::int64_t> count(RegistryIndex& index, std::string_view sql) {
  auto db = index.lock();
  auto stmt = db->prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return stmt->integer(0);
}

}  // namespace

Result<std::vector<TimelineItem>> find_by_hash(RegistryIndex& index, std::string_view hash) {
  auto db = index.lock();
  auto stmt = db->prepare(kByHash);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, hash); !r) return fail(r.error());
  std::vector<TimelineItem> items;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto item = read_timeline_item(*stmt);
    if (!item) {
      log::warn(kLogTarget, "Failed to parse row in find_by_hash: {}", item.error().display());
      continue;
    }
    items.push_back(std::move(*item));
  }
  return items;
}

Result<std::vector<std::string>> items_by_source_file(RegistryIndex& index, std::string_view source_file) {
  auto db = index.lock();
  auto stmt = db->prepare(kBySourceFile);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, source_file); !r) return fail(r.error());
  std::vector<std::string> paths;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto path = stmt->text(0);
    if (!path) return fail(path.error());
    paths.push_back(std::move(*path));
  }
  return paths;
}

Result<std::optional<PhotoMatch>> find_by_photo_uuid(RegistryIndex& index, std::string_view photo_uuid) {
  auto db = index.lock();
  auto stmt = db->prepare(kByPhotoUuid);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, photo_uuid); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<PhotoMatch>();
  auto path = stmt->text(0);
  if (!path) return fail(path.error());
  auto captured = stmt->optional_integer(1);
  if (!captured) return fail(captured.error());
  return std::optional<PhotoMatch>(PhotoMatch{std::move(*path), *captured});
}

Result<std::optional<std::int64_t>> captured_at_for_path(RegistryIndex& index, std::string_view file_path) {
  auto db = index.lock();
  auto stmt = db->prepare(kCapturedAtForPath);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, file_path); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::int64_t>();
  return stmt->optional_integer(0);
}

Result<ItemTypeCounts> registry_item_counts(RegistryIndex& index) {
  auto db = index.lock();
  return registry_item_counts(*db);
}

Result<ItemTypeCounts> registry_item_counts(Connection& db) {
  auto stmt = db.prepare(kCounts);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  // Over a table without rows every SUM is NULL; the callers want zeros.
  std::int64_t values[4];
  for (int i = 0; i < 4; ++i) {
    auto value = stmt->optional_integer(i);
    if (!value) return fail(value.error());
    values[i] = value->value_or(0);
  }
  return ItemTypeCounts{values[0], values[1], values[2], values[3]};
}

Result<std::int64_t> count_registry_items(RegistryIndex& index) { return count(index, kCountAll); }

bool index_is_empty(RegistryIndex& index) {
  auto n = count(index, kCountAll);
  return !n || *n == 0;
}

Result<std::int64_t> count_library_photos(RegistryIndex& index) { return count(index, kCountLibraryPhotos); }

Result<std::optional<std::string>> latest_photo_uuid(RegistryIndex& index) {
  auto uuids = recent_photo_uuids(index, 1);
  if (!uuids) return fail(uuids.error());
  if (uuids->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(uuids->front()));
}

}  // namespace qm::index
