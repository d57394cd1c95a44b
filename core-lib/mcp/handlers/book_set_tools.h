// The `create_set` tool: a named set of books made from what the person
// said, answered as the service's message lines joined by "; ".
//
//   create_set(server, {.name = "Maple Studio", .recipient = "bookkeeper"});
//   // "created <vault>/Notes/bookkeeping/maple-studio.md"
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_books.h"

namespace qm::mcp::handlers {

extern const std::string_view kCreateSetDescription;

// The lines of one creation: "created <path>"; a failure to create is an
// invalid-parameters error with the service's text.
RpcResult<std::vector<std::string>> create_set_and_promote(const std::filesystem::path& vault_root,
                                                           const models::CreateSetParams& params);

ToolAnswer create_set(const ToolServer& server, const models::CreateSetParams& params);

}  // namespace qm::mcp::handlers
