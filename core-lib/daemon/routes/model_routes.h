// The routes that fetch or reload local models ahead of their use, and the
// background jobs they start: the agent rounds' local model (GET
// /models/dreamer/status, POST /models/dreamer/prefetch), the consent to
// download the caption model (POST /vlm/model-pull-consent) and the restart
// of the caption sidecar (POST /sidecar/vlm/restart).
//
//   json::Value reply = restart_vlm_sidecar(*state);     // {"ok":true,"backend":"Ollama",...}
//   dreamer_model_prefetch_job("llama3");                // outcome in the log only
//
// Rules: every reply has status 200, failures included. The jobs report only
// to the log. The routes that need the local model server start it on demand
// on the daemon's runtime and wait for that on the blocking pool.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "codec/json_value.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::integrations::ollama {
class OllamaClient;
}

namespace qm::daemon {

// Stops and forgets the held SwiftLM server and clears the warming flag;
// starts nothing. {"ok", "backend": "Ollama"|"Swiftlm", "swiftlm_running": false},
// or {"ok": false, "error": "config load failed: ..."}.
json::Value restart_vlm_sidecar(DaemonState& state);

// The background jobs; each logs its outcome and reports nothing else.
void dreamer_model_prefetch_job(const std::string& model);
void vlm_model_pull_job(integrations::ollama::OllamaClient& client, const std::string& model);
void vlm_sidecar_restart_job(std::shared_ptr<DaemonState> state);

// Whether `model` is in the server's list: equal, or equal once every
// ":latest" is taken off the listed name; letter case counts.
bool model_is_listed(const std::vector<std::string>& listed, const std::string& model);

std::span<const RouteRow> model_routes();

}  // namespace qm::daemon
