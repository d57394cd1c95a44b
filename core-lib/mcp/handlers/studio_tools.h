// The studio tools: `create_studio` lists the vault's studios or makes one;
// `studio_brief` files a brief in a studio's queue and asks the daemon to
// start the studio's session on it.
//
//   create_studio(server, {});                              // {"studios": [...]}
//   studio_brief(server, {.studio = "content", .title = "Spring post", .brief = "..."});
//   // "Brief written: Notes/lurewell/studios/content/queue/2025-03-04-spring-post.md. <daemon's message>"
#pragma once

#include <functional>
#include <string_view>

#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_rounds.h"

namespace qm::mcp::handlers {

extern const std::string_view kCreateStudioDescription;
extern const std::string_view kStudioBriefDescription;

ToolAnswer create_studio(const ToolServer& server, const models::CreateStudioParams& params);

ToolAnswer studio_brief(const ToolServer& server, const models::StudioBriefParams& params);
ToolAnswer studio_brief_with(const ToolServer& server, const models::StudioBriefParams& params,
                             const RoundStarter& start_round);

}  // namespace qm::mcp::handlers
