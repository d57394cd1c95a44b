// Short questions about single items and about the index's size. None of
// them filters by identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::models {
struct TimelineItem;
}  // namespace qm::models

namespace qm::index {

class RegistryIndex;
using models::TimelineItem;

struct ItemTypeCounts {
  std::int64_t photos = 0;
  std::int64_t videos = 0;
  std::int64_t voice_memos = 0;
  std::int64_t time_entries = 0;
  friend bool operator==(const ItemTypeCounts&, const ItemTypeCounts&) = default;
};

struct PhotoMatch {
  std::string file_path;
  std::optional<std::int64_t> captured_at;
  friend bool operator==(const PhotoMatch&, const PhotoMatch&) = default;
};

// Items made from a file with this content hash, newest capture first (no
// capture time last). Rows the item row mapping refuses are logged and left
// out; a stepping failure fails the call.
Result<std::vector<TimelineItem>> find_by_hash(RegistryIndex& index, std::string_view hash);
// Up to 5 paths of items made from `source_file`, in no particular order.
Result<std::vector<std::string>> items_by_source_file(RegistryIndex& index, std::string_view source_file);
// One item holding the photo-library photo, if any.
Result<std::optional<PhotoMatch>> find_by_photo_uuid(RegistryIndex& index, std::string_view photo_uuid);
// The capture time of an item; absent for an unknown path and for no time.
Result<std::optional<std::int64_t>> captured_at_for_path(RegistryIndex& index, std::string_view file_path);
// Rows by kind; an index without rows gives four zeros.
Result<ItemTypeCounts> registry_item_counts(RegistryIndex& index);
Result<ItemTypeCounts> registry_item_counts(Connection& db);
Result<std::int64_t> count_registry_items(RegistryIndex& index);
// True for an empty table and also when it cannot be counted.
bool index_is_empty(RegistryIndex& index);
// Photos with a library identifier that are not hidden.
Result<std::int64_t> count_library_photos(RegistryIndex& index);
// The library identifier of the newest photo that is not hidden, if any.
Result<std::optional<std::string>> latest_photo_uuid(RegistryIndex& index);

}  // namespace qm::index
