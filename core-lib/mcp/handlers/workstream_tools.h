// The workstream tools: `create_workstream` lists the workstreams of the
// vault (this edition runs none, so it makes none); `workstream_job` files a
// job in a workstream's queue and asks the app to start the workstream's
// session on it.
//
//   create_workstream(server, {});                          // {"workstreams": [...]}
//   workstream_job(server, {.workstream = "garden", .title = "Seeds", .job = "..."});
//   // "Job written: Notes/tallyfern/workstreams/garden/queue/2026-03-04-seeds.md. <the app's message>"
#pragma once

#include <string_view>

#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_rounds.h"

namespace qm::mcp::handlers {

extern const std::string_view kCreateWorkstreamDescription;
extern const std::string_view kWorkstreamJobDescription;

ToolAnswer create_workstream(const ToolServer& server, const models::CreateWorkstreamParams& params);

ToolAnswer workstream_job(const ToolServer& server, const models::WorkstreamJobParams& params);
ToolAnswer workstream_job_with(const ToolServer& server, const models::WorkstreamJobParams& params,
                               const RoundStarter& start_round);

}  // namespace qm::mcp::handlers
