// What the status, health and progress routes read of the daemon's shared
// state, one read per question, in the order the routes ask. The run loop
// hands the server an implementation over its shared state; tests hand a
// plain one. Reads never wait for the speech engine or the vault sync: those
// are tried once and report "unknown" when busy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/daemon/http/sse.h"
#include "core/models/vault_sync_records.h"

namespace qm::daemon {

// The speech engine as the status reply sees it.
struct EngineFacts {
  bool present = false;  // a speech engine handle exists
  bool busy = false;     // its own lock was held when tried
  bool running = false;  // its process has been started
  bool on_cpu = false;   // the model was loaded without the GPU
};

class StatusSource {
 public:
  virtual ~StatusSource() = default;
  virtual std::vector<std::string> worker_names() = 0;  // empty when its lock is poisoned
  virtual bool workers_running() = 0;
  virtual bool vlm_circuit_open() = 0;
  virtual std::optional<std::string> vlm_circuit_reason() = 0;
  virtual bool swiftlm_warming() = 0;
  // Items waiting in the GPU queue; none while no GPU scheduler exists.
  virtual std::optional<std::uint64_t> gpu_pending_items() = 0;
  virtual bool transcription_active() = 0;
  // Whole seconds since 1970 when the dispatch loop last started an item.
  virtual std::uint64_t dispatch_heartbeat_secs() = 0;
  virtual std::optional<std::string> startup_stage() = 0;
  virtual EngineFacts engine() = 0;
  virtual std::optional<models::VaultSyncSnapshot> vault_sync() = 0;
  virtual std::optional<std::string> declined_vault_folder() = 0;
  virtual std::optional<std::string> photos_access() = 0;
  // True while the set-up gate holds the workers back (set-up or a layout
  // migration unfinished).
  virtual bool setup_held() { return false; }
  // The vault this daemon serves, as it started on it: a settings file that
  // becomes unreadable changes nothing of that.
  virtual std::optional<std::string> served_vault() { return std::nullopt; }
  // A new subscription on the event bus, as an event stream (sse.h).
  virtual std::shared_ptr<http::EventStream> subscribe_events() = 0;
};

}  // namespace qm::daemon
