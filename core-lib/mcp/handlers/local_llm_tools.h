// The local model tools: `local_llm_status` asks the vault's daemon whether a
// local model holds memory; `local_llm_unload` frees that memory and keeps it
// free for a while (hold_minutes 0 ends such a hold instead).
//
//   local_llm_unload(server, {.hold_minutes = 30, .reason = "a long render"});
//   // POST /local-llm/unload {"hold_minutes":30,"reason":"a long render"}
#pragma once

#include <optional>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_services.h"

namespace qm::mcp::handlers {

ToolAnswer local_llm_status(const ToolServer& server, const models::LocalLlmStatusParams& p);
ToolAnswer local_llm_unload(const ToolServer& server, const models::LocalLlmUnloadParams& p);

// The request `local_llm_unload` sends: the path, and the body (none for the
// release).
struct LocalLlmRequest {
  std::string_view path;
  std::optional<json::Value> body;
};
LocalLlmRequest local_llm_unload_request(const models::LocalLlmUnloadParams& p);

extern const std::string_view kLocalLlmStatusDescription;
extern const std::string_view kLocalLlmUnloadDescription;

}  // namespace qm::mcp::handlers
