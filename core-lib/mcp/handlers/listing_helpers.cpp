#include "core-lib/mcp/handlers/listing_helpers.h"

#include <system_error>

#include "base/bounded_read.h"
#include "base/text.h"

namespace qm::mcp::handlers {
namespace {

std::optional<std::string_view> item_key(std::string_view id) {
  const std::size_t first = id.find(':');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const std::size_t second = id.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view key = id.substr(second + 1);
  if (key.size() <= 7) return std::nullopt;
  return key;
}

std::string_view first_part(std::string_view id) { return id.substr(0, id.find(':')); }

}  // namespace

std::optional<std::pair<std::string, std::string>> folder_entry_text(const std::filesystem::directory_entry& entry) {
  auto text = base::read_bounded(entry.path(), base::FileKind::note);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::pair{base::lossy_utf8(entry.path().filename().string()), std::move(*text)};
}

bool same_key_other_prefix(std::string_view candidate, std::string_view wanted_key, std::string_view reference) {
  const auto key = item_key(candidate);
  return key && *key == wanted_key && first_part(candidate) != first_part(reference);
}

std::optional<std::pair<std::filesystem::file_time_type, std::filesystem::path>> file_modified_entry(
    const std::filesystem::path& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::pair{time, path};
}

}  // namespace qm::mcp::handlers
