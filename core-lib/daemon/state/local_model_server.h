// The daemon's side of the local model servers it holds in its state: the
// start on demand, the report of which local models hold memory (GET
// /local-llm), the unload with a hold and its release (POST /local-llm/unload,
// /local-llm/release), the reset of the caption circuit breaker (POST
// /vlm/resume), captions queued by photo (POST /vlm/caption-assets), and what
// the GPU loop's caption and triage work needs of the daemon. The rows of
// those routes are in routes/local_model_routes.
//
//   bool up = co_await start_ollama_on_demand(state);
//   ctx.caption = caption_control_for(state, notes_root, read_daemon_port());
//
// Rules: the handlers run on the blocking pool (they ask the model server);
// no lock of the state is held while the server is asked.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/workers/caption_control.h"

#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/integrations/ollama/swiftlm_sidecar.h"

namespace qm::daemon {

// The local model server this daemon adopted or started, as the state's
// `ollama_sidecar` slot holds it.
class OllamaSidecar : public integrations::ollama::OllamaSidecar {
 public:
  using integrations::ollama::OllamaSidecar::OllamaSidecar;
};

// The SwiftLM server this daemon holds, as the state's `swiftlm_sidecar`
// slot holds it (filled by ensure_swiftlm_loaded, swiftlm_loader.h).
class SwiftLmSidecar : public integrations::ollama::SwiftLmSidecar {};

inline constexpr std::uint64_t kDefaultHoldSecs = 900;
inline constexpr std::uint64_t kLongestHoldSecs = 7200;

// The hold for a `hold_minutes`: none 900 s; m minutes m × 60, at most 7200.
std::uint64_t hold_secs_for(std::optional<std::uint64_t> minutes);
// Extends the hold to now + secs (capped) unless it already ends later;
// the new end.
std::uint64_t extend_hold(DaemonState& state, std::uint64_t now, std::uint64_t secs);

boost::asio::awaitable<bool> start_ollama_on_demand(std::shared_ptr<DaemonState> state);

json::Value build_local_llm_status(DaemonState& state);
json::Value local_llm_unload(DaemonState& state, const std::string& body);
json::Value local_llm_release(DaemonState& state);
json::Value vlm_resume(DaemonState& state);
json::Value queue_caption_work(DaemonState& state, const std::vector<std::string>& uuids, const std::string& model);

std::shared_ptr<workers::CaptionControl> caption_control_for(const std::shared_ptr<DaemonState>& state,
                                                             std::filesystem::path notes_root,
                                                             std::optional<std::uint16_t> photo_port);

}  // namespace qm::daemon
