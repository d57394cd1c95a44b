#include "core-lib/services/photo_cloud_ids.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "core-lib/services/registry_index/statement_helpers.h"

namespace qm::services {

std::optional<std::string> cloud_picture_key(std::string_view cloud_identifier) {
  const std::size_t first = cloud_identifier.find(':');
  if (first == 0 || first == std::string_view::npos) return std::nullopt;
  const std::size_t second = cloud_identifier.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view key = cloud_identifier.substr(second + 1);
  if (key.size() < 8) return std::nullopt;
  return std::string(key);
}

Result<std::map<std::string, std::vector<std::string>>> lookup_photo_cloud_id(
    index::Connection& connection, const std::vector<std::string>& photo_ids) {
  auto own = connection.prepare_cached(
      "SELECT cloud_identifier, captured_at FROM registry_items WHERE photo_uuid = ?1 AND cloud_identifier IS NOT "
      "NULL AND cloud_identifier != '' AND captured_at IS NOT NULL LIMIT 1");
  if (!own) return std::unexpected(own.error());
  // The leading "+" keeps SQLite on the capture-time index rather than a
  // walk of every row with an identifier.
  auto near = connection.prepare_cached(
      "SELECT cloud_identifier, captured_at FROM registry_items WHERE captured_at BETWEEN ?1 AND ?2 AND "
      "+cloud_identifier IS NOT NULL AND +cloud_identifier != ''");
  if (!near) return std::unexpected(near.error());
  std::map<std::string, std::vector<std::string>> out;
  std::set<std::string> seen;
  for (const std::string& photo : photo_ids) {
    if (!seen.insert(photo).second) continue;
    own->reset();
    if (!own->bind(1, photo)) continue;
    auto row = own->step();
    if (!row || !*row) continue;
    index::RowReader read(*own);
    const std::string id = read.text(0);
    const std::int64_t time = read.integer(1);
    const std::optional<std::string> key = cloud_picture_key(id);
    if (read.failed() || !key) continue;
    near->reset();
    if (!near->bind(1, time - 2) || !near->bind(2, time + 2)) continue;
    std::vector<std::pair<std::uint64_t, std::string>> found = photo_copy_candidates(*near, id, *key, time);
    std::ranges::sort(found);
    std::vector<std::string> copies;
    for (auto& [distance, other] : found)
      if (copies.empty() || copies.back() != other) copies.push_back(std::move(other));
    if (!copies.empty()) out.emplace(photo, std::move(copies));
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::string>> photo_copy_candidates(index::Statement& rows,
                                                                         std::string_view cloud_identifier,
                                                                         std::string_view picture_key,
                                                                         std::int64_t captured_at) {
  const auto library = [](std::string_view id) { return id.substr(0, id.find(':')); };
  std::vector<std::pair<std::uint64_t, std::string>> out;
  while (true) {
    auto more = rows.step();
    if (!more || !*more) break;
    index::RowReader row(rows);
    std::optional<std::string> other = row.optional_text(0);
    const std::int64_t at = row.integer(1);
    if (row.failed() || !other) continue;
    if (cloud_picture_key(*other) != picture_key || library(*other) == library(cloud_identifier)) continue;
    const std::uint64_t distance = at > captured_at
                                       ? static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(captured_at)
                                       : static_cast<std::uint64_t>(captured_at) - static_cast<std::uint64_t>(at);
    out.emplace_back(distance, std::move(*other));
  }
  return out;
}

}  // namespace qm::services
