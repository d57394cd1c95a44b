// Files of the vault for the agent: file-name patterns, finding files
// anywhere under the vault newest first, and a breadth-first look at a
// folder tree.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_media.h"

namespace qm::mcp::handlers {

// True when the whole name matches the whole pattern: "?" is one byte and
// "*" a run of bytes, neither crossing "/"; every other byte is itself.
// Time grows with the product of the lengths at most, never exponentially.
bool match_name_pattern(std::string_view pattern, std::string_view name);

ToolAnswer find_vault_files(const ToolServer& server, const models::FindVaultFilesParams& p);
ToolAnswer explore_path(const ToolServer& server, const models::ExplorePathParams& p);

extern const std::string_view kFindVaultFilesDescription;
extern const std::string_view kExplorePathDescription;

}  // namespace qm::mcp::handlers
