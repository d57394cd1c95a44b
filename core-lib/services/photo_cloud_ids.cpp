#include "core-lib/services/photo_cloud_ids.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qm::services {

namespace {

std::string_view first_field(std::string_view id) { return id.substr(0, id.find(':')); }

}  // namespace

std::optional<std::string> cloud_id_key(std::string_view cloud_identifier) {
  const std::size_t first = cloud_identifier.find(':');
  if (first == 0 || first == std::string_view::npos) return std::nullopt;
  const std::size_t second = cloud_identifier.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view key = cloud_identifier.substr(second + 1);
  if (key.size() < 8) return std::nullopt;
  return std::string(key);
}

Result<std::map<std::string, std::vector<std::string>>> lookup_photo_cloud_id(index::Connection& connection,
                                                                                const std::vector<std::string>& photo_ids) {
  auto own = connection.prepare(
      "SELECT cloud_identifier, captured_at FROM registry_items WHERE photo_uuid = ?1 AND cloud_identifier IS NOT "
      "NULL AND cloud_identifier != '' AND captured_at IS NOT NULL LIMIT 1");
  if (!own) return std::unexpected(own.error());
  auto near = connection.prepare(
      "SELECT cloud_identifier, captured_at FROM registry_items WHERE captured_at BETWEEN ?1 AND ?2 AND "
      "cloud_identifier IS NOT NULL AND cloud_identifier != ''");
  if (!near) return std::unexpected(near.error());
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> seen;
  for (const std::string& photo : photo_ids) {
    if (std::ranges::find(seen, photo) != seen.end()) continue;
    seen.push_back(photo);
    own->reset();
    own->clear_bindings();
    if (!own->bind(1, photo)) continue;
    auto row = own->step();
    if (!row || !*row) continue;
    const std::string id(own->raw_text(0));
    auto time = own->integer(1);
    const std::optional<std::string> key = cloud_id_key(id);
    if (!time || !key) continue;
    near->reset();
    near->clear_bindings();
    if (!near->bind(1, *time - 2) || !near->bind(2, *time + 2)) continue;
    std::vector<std::pair<std::int64_t, std::string>> found;
    bool failed = false;
    while (true) {
      auto next = near->step();
      if (!next) {
        failed = true;
        break;
      }
      if (!*next) break;
      const std::string other(near->raw_text(0));
      auto at = near->integer(1);
      if (!at) continue;
      if (cloud_id_key(other) != key || first_field(other) == first_field(id)) continue;
      found.emplace_back(*at > *time ? *at - *time : *time - *at, other);
    }
    if (failed) continue;
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.empty()) continue;
    std::vector<std::string>& list = out[photo];
    for (auto& [distance, other] : found) list.push_back(std::move(other));
  }
  return out;
}

}  // namespace qm::services
