// The `parse_tslog` tool: one raw time-log file parsed and summed by day, as
// a Markdown summary with the entries as JSON.
//
//   parse_tslog(server, {.file_path = "/home/ada/logs/2025-03.tslog"});
//   // "## Parse Result: ...\nStatus: Success | Entries: 12 | Sessions: 3 | Errors: 0\n..."
#pragma once

#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_media.h"

namespace qm::mcp::handlers {

extern const std::string_view kParseTslogDescription;

// The computer's time-zone name (TZ, then the system's setting), else "UTC".
std::string system_time_zone_name();

ToolAnswer parse_tslog(const ToolServer& server, const models::ParseTslogParams& params);

}  // namespace qm::mcp::handlers
