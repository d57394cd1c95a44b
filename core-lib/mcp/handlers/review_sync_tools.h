// Two tools that ask this vault's daemon to act: `open_review` opens the
// desktop application's review view on Markdown files (30 s), `vault_sync`
// syncs the vault with its git remote now (up to 300 s) and says what
// happened.
#pragma once

#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_rounds.h"
#include "core/models/tool_params_services.h"

namespace qm::mcp::handlers {

extern const std::string_view kOpenReviewDescription;
extern const std::string_view kVaultSyncDescription;

ToolAnswer open_review(const ToolServer& server, const models::OpenReviewParams& params);
ToolAnswer vault_sync(const ToolServer& server, const models::VaultSyncParams& params);

}  // namespace qm::mcp::handlers
