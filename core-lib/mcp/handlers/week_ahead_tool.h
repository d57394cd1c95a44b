// The week_ahead_calendar tool: a week-ahead round proposes the week's
// calendar events on one card ("propose") and learns which it may add once
// the person answered ("approved").
#pragma once

#include <string_view>

#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_calendar.h"

namespace qm::mcp::handlers {

ToolAnswer week_ahead_calendar(const ToolServer& server, const models::WeekAheadCalendarParams& p);

extern const std::string_view kWeekAheadCalendarDescription;

}  // namespace qm::mcp::handlers
