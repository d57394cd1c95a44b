// The tools that send something to the makers, always with the person's
// consent: a bug report (shown first with `preview_bug_report`) and a favour
// the person agreed to give.
//
// Rules a caller must know:
// - Neither tool sends anything itself: the daemon builds the body, holds it
//   and puts a card on the person's queue showing exactly what would go;
//   the tool answers pending. Only the person's Send on that card sends it
//   (core-lib/daemon/support/leaving_sends.h). `user_approved` and `asked_by`
//   count for nothing.
// - The report carries the configuration with its credentials masked and
//   the tails of the logs; nothing else of the vault.
#pragma once

#include <string_view>

#include "core-lib/daemon/support/diagnostic_bundle.h"
#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_services.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

extern const std::string_view kPreviewBugReportDescription;
extern const std::string_view kSubmitBugReportDescription;
extern const std::string_view kSendFavourDescription;

// The tool server's own configuration, logs and index as a report's sources.
daemon::BundleSources tool_bundle_sources(const ToolServer& server);
// The diagnostic payload, or the builder's message ("load config: ...").
Result<json::Value> bug_report_payload(const ToolServer& server, std::string_view description,
                                       const std::optional<std::string>& email);

ToolAnswer preview_bug_report(const ToolServer& server, const models::PreviewBugReportParams& params);
ToolAnswer submit_bug_report(const ToolServer& server, const models::SubmitBugReportParams& params);
ToolAnswer send_favour(const ToolServer& server, const models::SendFavourParams& params);

}  // namespace qm::mcp::handlers
