// The growth-map tools: making a map, archiving or restoring one, the map
// screen as of a day, and the company register through the running daemon.
//
//   create_map(server, {.name = "Café Crème"});           // the new map's record as JSON
//   lwf_map(server, {.map = "cafe-creme"});               // board, move, plan, summary
#pragma once

#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_maps.h"

namespace qm::mcp::handlers {

extern const std::string_view kCreateMapDescription;
extern const std::string_view kArchiveMapDescription;
extern const std::string_view kLwfMapDescription;
extern const std::string_view kLwfCompaniesDescription;

ToolAnswer create_map(const ToolServer& server, const models::CreateMapParams& params);
ToolAnswer archive_map(const ToolServer& server, const models::ArchiveMapParams& params);
ToolAnswer lwf_map(const ToolServer& server, const models::LwfMapParams& params);
ToolAnswer lwf_companies(const ToolServer& server, const models::LwfCompaniesParams& params);

}  // namespace qm::mcp::handlers
