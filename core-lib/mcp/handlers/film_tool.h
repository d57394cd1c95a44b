// The render_film tool: a film rendered from an edit list given inline or
// as a vault file, its report returned as pretty JSON.
#pragma once

#include <string_view>

#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_media.h"

namespace qm::mcp::handlers {

ToolAnswer render_film(const ToolServer& server, const models::RenderFilmParams& p);

extern const std::string_view kRenderFilmDescription;

}  // namespace qm::mcp::handlers
