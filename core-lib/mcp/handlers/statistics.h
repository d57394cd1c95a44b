// What the registry index holds, counted: by type, status and account, per
// person and per place, what is still being processed and what changed
// lately.
#pragma once

#include <string_view>

#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_assets.h"

namespace qm::mcp::handlers {

ToolAnswer get_stats(const ToolServer& server);
ToolAnswer get_people_stats(const ToolServer& server);
ToolAnswer get_location_stats(const ToolServer& server);
ToolAnswer get_pending_items(const ToolServer& server);
ToolAnswer list_recent_items(const ToolServer& server, const models::ListRecentItemsParams& p);

extern const std::string_view kGetStatsDescription;
extern const std::string_view kGetPeopleStatsDescription;
extern const std::string_view kGetLocationStatsDescription;
extern const std::string_view kGetPendingItemsDescription;
extern const std::string_view kListRecentItemsDescription;

}  // namespace qm::mcp::handlers
