#include "core-lib/mcp/handlers/areas_tools.h"

#include "codec/codec.h"
#include "core-lib/services/setup/areas_overview.h"
#include "base/edition_in_force.h"
#include "base/text.h"
#include "platform/folders.h"

namespace qm::mcp::handlers {

const std::string_view kListAreasDescription =
    "Hearthly: the person's areas and workstreams as the app shows them, for one set of books: the open cards "
    "that wait for them, the areas run here with their workstreams and queues, the areas handed to other apps, "
    "those still in tabs, workstreams in no area, and how far the first set-up is.";

ToolAnswer list_areas(const ToolServer& server, const models::ListAreasParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::filesystem::path home = platform::home_folder().value_or(std::filesystem::path());
  const std::string set(params.set ? base::trim(*params.set) : std::string_view());
  const auto overview = services::areas_overview(*root, base::edition_in_force(), home, set);
  return reply(codec::to_json_text(overview, json::Layout::pretty));
}

}  // namespace qm::mcp::handlers
