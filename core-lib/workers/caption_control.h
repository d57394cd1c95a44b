// What the GPU loop's caption and triage work needs from the daemon: the
// caption circuit breaker, the hold on local models, the local model server's
// address and its start on demand, and where triage files its tasks.
//
//   auto control = std::make_shared<CaptionControl>();
//   control->ollama_url = [] { return ollama_base_url(); };
//   ctx.caption = control;    // GpuLoopContext
//
// Rules: every member may be left empty; an empty one means "not available"
// (no breaker, no hold, no on-demand start). The functions are called from
// the loop's tasks and may not block for long.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core-lib/integrations/ollama/swiftlm_sidecar.h"

namespace qm::workers {

struct CaptionControl {
  // The breaker: open now? Opening answers false when it was open already.
  std::function<bool()> circuit_is_open;
  std::function<bool(const std::string& reason)> open_circuit;
  // Seconds left of the hold that keeps local models unloaded; 0: no hold.
  std::function<std::uint64_t()> held_secs;
  // The local model server's base address ("http://localhost:<port>").
  std::function<std::string()> ollama_url;
  std::string swiftlm_url = integrations::ollama::swiftlm_base_url();
  // Makes sure a local model server runs; true when one does afterwards.
  std::function<boost::asio::awaitable<bool>()> start_on_demand;
  // SwiftLM as the daemon holds it: a server recorded in its slot, unloaded
  // by the daemon to free memory, still loading after a start.
  std::function<bool()> swiftlm_recorded;
  std::function<bool()> swiftlm_unloaded;
  std::function<bool()> swiftlm_loading;
  // The daemon's port, for the photo links of library photos.
  std::optional<std::uint16_t> photo_port;
  // The folder that holds todos/inbox.md.
  std::filesystem::path notes_root;
  std::chrono::steady_clock::duration caption_scan = std::chrono::seconds(30);
  std::chrono::steady_clock::duration triage_scan = std::chrono::seconds(15);
  std::chrono::milliseconds caption_request{std::chrono::seconds(600)};
};

}  // namespace qm::workers
