// The status source over the daemon's shared state: what /status, /health and
// /progress read of it, each read as those routes require (locks for reading,
// the speech engine and the vault sync only tried).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/state/status_source.h"

namespace qm::daemon {

class StateStatusSource : public StatusSource {
 public:
  explicit StateStatusSource(std::shared_ptr<DaemonState> state) : state_(std::move(state)) {}

  std::vector<std::string> worker_names() override;
  bool workers_running() override;
  bool vlm_circuit_open() override;
  std::optional<std::string> vlm_circuit_reason() override;
  bool swiftlm_warming() override;
  std::optional<std::uint64_t> gpu_pending_items() override;
  bool transcription_active() override;
  std::uint64_t dispatch_heartbeat_secs() override;
  std::optional<std::string> startup_stage() override;
  EngineFacts engine() override;
  std::optional<models::VaultSyncSnapshot> vault_sync() override;
  std::optional<std::string> declined_vault_folder() override;
  std::optional<std::string> photos_access() override;
  bool setup_held() override;
  std::optional<std::string> served_vault() override;
  std::shared_ptr<http::EventStream> subscribe_events() override;

 private:
  std::shared_ptr<DaemonState> state_;
};

// One bus subscription as an event stream: each event becomes its message
// ("event: NAME", "data: {\"event\":...,\"payload\":...}"); a receiver that
// fell behind reports it and goes on from the oldest event still held.
std::shared_ptr<http::EventStream> event_stream(runtime::EventReceiver receiver);

// The vault this daemon process serves, kept from its start.
void set_served_vault(std::string root);

// The process-wide text GET /status reports as `declined_vault_folder`.
void set_shared_status_text(std::string text);
std::optional<std::string> shared_status_text();

}  // namespace qm::daemon
