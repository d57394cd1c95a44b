#include "core-lib/mcp/handlers/source_slug.h"

#include "core-lib/services/maps/map_folders.h"

namespace qm::mcp::handlers {

// The same slug as a map's: one rule for every name that becomes a folder.
std::string source_slug(std::string_view text) { return services::map_slug(text); }

bool is_safe_folder_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!word(name.front())) return false;
  for (char c : name)
    if (!word(c) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace qm::mcp::handlers
