#include "core-lib/services/life/shared_operations.h"

#include <system_error>

namespace qm::life {

RemindersAccess reminders_access() { return {"not_supported", false}; }

bool folder_holds_map_file(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::symlink_status(folder / "map.md", ec).type() == std::filesystem::file_type::regular && !ec;
}

std::optional<json::Value> register_row_of(json::Value result) {
  if (!result.is_object()) return std::nullopt;
  json::Object& members = result.as_object();
  auto it = members.find("row");
  if (it == members.end()) return std::nullopt;
  return std::move(it->second);
}

}  // namespace qm::life
