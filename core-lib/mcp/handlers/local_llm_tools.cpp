#include "core-lib/mcp/handlers/local_llm_tools.h"

#include "core-lib/mcp/handlers/daemon_requests.h"

namespace qm::mcp::handlers {

const std::string_view kLocalLlmStatusDescription =
    "Whether a local language or vision model is loaded in memory, how long the captioner has been idle, and any "
    "hold that keeps the local models unloaded.";
const std::string_view kLocalLlmUnloadDescription =
    "Free the memory of the local models before a heavy local job and keep them unloaded for `hold_minutes` "
    "(default 15, at most 120); caption work waits meanwhile. `hold_minutes` 0 ends a hold instead.";

ToolAnswer local_llm_status(const ToolServer&, const models::LocalLlmStatusParams&) {
  return spawn_local_llm_status_thread("GET", "/local-llm", std::nullopt);
}

LocalLlmRequest local_llm_unload_request(const models::LocalLlmUnloadParams& p) {
  if (p.hold_minutes && *p.hold_minutes == 0) return {"/local-llm/release", std::nullopt};
  json::Object body;
  body["hold_minutes"] = p.hold_minutes ? json::Value(*p.hold_minutes) : json::Value();
  body["reason"] = p.reason ? json::Value(*p.reason) : json::Value();
  return {"/local-llm/unload", json::Value(std::move(body))};
}

ToolAnswer local_llm_unload(const ToolServer&, const models::LocalLlmUnloadParams& p) {
  LocalLlmRequest request = local_llm_unload_request(p);
  return spawn_local_llm_status_thread("POST", request.path, request.body);
}

}  // namespace qm::mcp::handlers
