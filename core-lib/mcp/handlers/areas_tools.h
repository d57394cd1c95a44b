// The `list_areas` tool: the person's areas and workstreams as the desktop
// application shows them, for one set of books, answered as pretty JSON.
//
//   list_areas(server, {.set = "corvel-works"});
#pragma once

#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_rounds.h"

namespace qm::mcp::handlers {

extern const std::string_view kListAreasDescription;

ToolAnswer list_areas(const ToolServer& server, const models::ListAreasParams& params);

}  // namespace qm::mcp::handlers
