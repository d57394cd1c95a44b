// Reading the registry index for the agent: `query_assets` (the agent's own
// read-only SELECT, or one built from structured filters, with an optional
// radius around a point) and `search_ocr` (text recognised in photos).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_assets.h"

namespace qm::mcp::handlers {

// The refusal of an agent's query by its text, before the index is opened:
// a writing keyword, or a start other than SELECT or WITH. The connection
// refuses anything but reading in any case.
std::optional<std::string> refuse_agent_query(std::string_view query);

// The query the filters give (no LIMIT), its values bound to ?1, ?2, … in
// order; none when no filter is set.
struct AssetQuery {
  std::string sql;
  BoundValues values;
};
std::optional<AssetQuery> build_asset_query(const models::QueryAssetsParams& p, bool located_only);

ToolAnswer query_assets(const ToolServer& server, const models::QueryAssetsParams& p);
ToolAnswer search_ocr(const ToolServer& server, const models::SearchOcrParams& p);

extern const std::string_view kQueryAssetsDescription;
extern const std::string_view kSearchOcrDescription;

}  // namespace qm::mcp::handlers
