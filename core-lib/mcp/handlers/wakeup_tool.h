// The `schedule_round` tool: book a later round (once, daily, weekly or
// monthly, at a local time, with the words it wakes up to), list the
// vault's wake-ups, or cancel one by its id. The vault's scheduler starts
// the round when a wake-up falls due; the tool needs no daemon.
//
//   schedule_round(server, {.at = "2026-11-02", .instruction = "Read the new replies"});
//   // {"scheduled": {"at": "2026-11-02T09:00", "cadence": "growth-round", "id": "w-20261101-...-1", ...}}
#pragma once

#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_rounds.h"

namespace qm::mcp::handlers {

extern const std::string_view kScheduleRoundDescription;

ToolAnswer schedule_round(const ToolServer& server, const models::ScheduleRoundParams& params);

}  // namespace qm::mcp::handlers
