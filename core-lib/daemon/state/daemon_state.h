// The one record the daemon shares between its HTTP handlers, background
// workers, start-up and shutdown tasks and sidecar supervisors, with the event
// bus inside it. Built once by new_daemon_state and never moved or replaced:
// everything that changes afterwards changes through a lock, an atomic value
// or a shared handle of its own.
//
//   std::shared_ptr<DaemonState> state = new_daemon_state();
//   auto rx = state->subscribe();                     // an event stream
//   state->event_emitter->emit("registry-updated", json::Value::object());
//   {
//     auto stage = co_await runtime::read(state->startup_stage);   // async.h
//     reply.startup_stage = *stage;
//   }
//   state->shutting_down.store(true);
//
// Rules: hold at most one of the state's locks at a time (there is no lock
// order between fields); take a read lock to copy out what you need and a
// write lock only to store. Slots that start empty are filled by the
// subsystem named beside them; readers treat empty as "not available yet".
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core/models/record_forms.h"

namespace qm::workers {
class GpuScheduler;
class WorkerGate;
}  // namespace qm::workers
namespace qm::integrations::transcription {
struct EngineSettings;
}  // namespace qm::integrations::transcription

namespace qm::daemon {

// Handles of subsystems built later; the state holds them only by shared
// handle, so declaring them is enough here.
using workers::GpuScheduler;  // the GPU work queue (core-lib/workers)
class OllamaSidecar;          // a local language-model server this daemon started
class SwiftLmSidecar;         // the vision-model server
class TranscriptionService;   // the daemon's speech transcription service
class LiveVoiceMemoWatcher;   // watches the Voice Memos recordings folder

// The live voice-memo watcher and whether it is watching.
struct VoiceMemosLive {
  std::shared_ptr<LiveVoiceMemoWatcher> watcher;
  bool watching = false;
};

// The GPU scheduler's recent completions (newest first) and its two running
// counters, which the dispatch loop defines.
inline constexpr std::size_t kGpuHistoryRoom = 32;
struct GpuHistory {
  std::deque<models::GpuCompletion> recent;
  std::uint64_t completed_total = 0;
  std::uint64_t failed_total = 0;
  std::uint64_t skipped_total = 0;
};

// When the local language engine was last ready, a hold that keeps it loaded,
// and the note of its last unload.
struct UnloadNote {
  std::uint64_t at_secs = 0;
  std::string reason;
};
struct LocalEngine {
  std::atomic<std::uint64_t> last_ready_at{0};  // seconds since 1970
  std::atomic<std::uint64_t> held_until{0};     // seconds since 1970; 0 = no hold
  runtime::Locked<std::optional<UnloadNote>> unload_note;
  std::atomic<bool> unloaded{false};
};

inline constexpr std::string_view kInitialStartupStage = "Starting\u2026";

struct DaemonState {
  DaemonState();  // see new_daemon_state

  // The photo server's access token: 32 random bytes in lower-case hex.
  std::string fda_token;

  // The shared registry index handle (null until the start-up build stores it).
  std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>> registry_index;

  // The event bus (room for 1024 events) and the emitter over it.
  runtime::EventBus events;
  std::shared_ptr<runtime::EventEmitter> event_emitter;

  // GPU work: the dispatch loop's wake-up, the abort flag of the running
  // transcription, and whether a job is running.
  std::shared_ptr<runtime::Notify> gpu_wake;
  std::shared_ptr<std::atomic<bool>> transcription_abort;
  std::shared_ptr<std::atomic<bool>> dispatch_busy;

  // The transcription scanner's wake-up: a handler that made audio wait, or
  // stopped it, raises it so the scanner looks at once (see raise_whisper_wakeup).
  std::shared_ptr<std::atomic<bool>> whisper_wakeup_flag;
  std::shared_ptr<runtime::Notify> whisper_wakeup;

  std::shared_ptr<runtime::AsyncMutex<VoiceMemosLive>> voice_memos_live;
  // Between the live voice-memo watch's looks at the recordings folder; the
  // watch ends after six looks without a recording. Set before serving.
  std::chrono::milliseconds voice_watch_poll{2000};
  // Live watch tasks running, from their start to their end event (their
  // finishing included): the voice watcher leaves the recordings folder to
  // them meanwhile, so that a watched recording's note gets its live text.
  std::shared_ptr<std::atomic<int>> live_watch_tasks = std::make_shared<std::atomic<int>>(0);

  // The names of the workers started; held only for a copy or a store.
  runtime::Locked<std::vector<std::string>> worker_names;

  runtime::AsyncRwLock<std::shared_ptr<GpuScheduler>> gpu_scheduler;
  runtime::AsyncRwLock<std::shared_ptr<OllamaSidecar>> ollama_sidecar;
  runtime::AsyncRwLock<std::shared_ptr<SwiftLmSidecar>> swiftlm_sidecar;
  LocalEngine local_engine;
  runtime::AsyncRwLock<GpuHistory> gpu_history;
  std::atomic<bool> vlm_circuit_open{false};
  runtime::AsyncRwLock<std::optional<std::string>> vlm_circuit_reason;
  runtime::AsyncRwLock<std::shared_ptr<TranscriptionService>> transcription_service;
  // How the speech engines that requests start are found and timed (null:
  // the defaults, `vudu` beside the executable). Set before serving.
  std::shared_ptr<const integrations::transcription::EngineSettings> engine_settings;
  std::atomic<std::uint64_t> gpu_heartbeat{0};  // seconds since 1970
  // When the state was built, seconds since 1970 (0 when the clock read earlier).
  std::uint64_t created_secs = 0;
  // "Starting…" until start-up sets its stages; none once it has finished.
  runtime::AsyncRwLock<std::optional<std::string>> startup_stage;
  std::atomic<bool> workers_running{false};
  // Open while the workers run; every worker waits at it between rounds
  // (POST /process/stop closes it, POST /process/start opens it).
  std::shared_ptr<workers::WorkerGate> worker_gate;
  // True from the acceptance of POST /index/rebuild to the end of its job.
  std::atomic<bool> index_rebuild_running{false};
  std::atomic<bool> setup_held{false};  // the set-up gate holds the workers back
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> swiftlm_warming{false};

  // True while the GPU dispatch loop runs a transcription (the idle check
  // and /health read it).
  std::shared_ptr<std::atomic<bool>> transcription_active;

  // Sets the wake-up flag, then wakes the waiting scanner (kept for its next
  // wait when it is not waiting). Takes no lock.
  void raise_whisper_wakeup() const;

  // A receiver of every event sent after this call.
  runtime::EventReceiver subscribe() const { return events.subscribe(); }
  // Live receivers of the bus (0 when no event stream is open).
  std::size_t subscriber_count() const { return events.receiver_count(); }
  // Seconds since the GPU loop's last turn; 0 when the clock reads earlier.
  std::uint64_t heartbeat_age_secs() const;
};

// Builds the state: the bus first (its first receiver dropped at once), the
// emitter over it, the bus installed as the process-wide one (when none is
// yet), then the token, written to its file, then the rest.
std::shared_ptr<DaemonState> new_daemon_state();

// The token file of the photo server: ".fda-token" in the application's
// temporary folder.
std::filesystem::path fda_token_path();

// 32 bytes from the operating system's random source, in lower-case hex.
Result<std::string> make_fda_token_text();

// Seconds since 1970 on the system clock; 0 before 1970.
std::uint64_t unix_now_secs();

// A new receiver of every event published on the state's bus after the call
// (the event stream, the listen-request task).
runtime::EventReceiver subscribe_daemon_events(const DaemonState& state);

// Whole seconds since the state was built; 0 when the clock reads earlier
// than then (set back) or before 1970. The second form takes the clock's
// reading.
std::uint64_t daemon_uptime_secs(const DaemonState& state);
std::uint64_t daemon_uptime_secs_at(const DaemonState& state, std::uint64_t now_secs);

}  // namespace qm::daemon
