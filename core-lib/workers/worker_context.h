// What a worker receives when it starts (WorkerContext) and what it hands
// back (WorkerHandle). A worker's starter needs only this; the table of
// workers that calls the starters is in manager.h.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/workers/worker_gate.h"

namespace qm::runtime {
class Runtime;
}

namespace qm::workers {

// What every worker may receive; each gets its own copy and shares the
// handles inside.
struct WorkerContext {
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;
  std::filesystem::path vault_root;
  std::string identity_id;              // empty when no identity is active
  std::string agent_program;            // the coding agent's program; empty when none was found
  runtime::Runtime* runtime = nullptr;  // where worker tasks are spawned
  std::shared_ptr<runtime::EventEmitter> event_emitter;
  std::shared_ptr<runtime::AsyncRwLock<index::RegistryIndexHandle>> registry_index;
  std::shared_ptr<runtime::Notify> gpu_wake;
  std::shared_ptr<std::atomic<bool>> transcription_abort;
  std::shared_ptr<std::atomic<bool>> dispatch_busy;
  // True while a transcription runs; background enrichment steps aside.
  std::shared_ptr<std::atomic<bool>> transcription_active;
  // Open while the workers run; each worker waits at it between rounds.
  std::shared_ptr<WorkerGate> gate;
  // Live voice-memo watch tasks running; the voice watcher files nothing
  // while one runs (null: none ever runs).
  std::shared_ptr<const std::atomic<int>> live_watch_tasks;
  // The resource monitor's pause between passes.
  std::chrono::steady_clock::duration resource_pass = std::chrono::seconds(60);
  // The geocoding processor's rhythm.
  std::chrono::steady_clock::duration geocode_cycle = std::chrono::seconds(60);
  // The vault sync worker's look for changes, and how long changes are left
  // alone before they are committed.
  std::chrono::milliseconds vault_sync_tick{5000};
  std::chrono::milliseconds vault_sync_quiet{10000};
  // Given each question card the questions watcher finds answered: the
  // daemon's own duties on an answer (null: none).
  std::function<void(const std::filesystem::path& card)> on_answered_card = nullptr;
};

// A started worker's task: its name, and a flag its task sets when it ends.
struct WorkerHandle {
  std::string name;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qm::workers
