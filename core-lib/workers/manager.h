// The worker manager: the one place that knows the daemon's worker names.
// Given a name and the worker context it starts that worker's long-lived task
// and hands back its handle.
//
//   WorkerContext context{...};                 // prepared once by the caller
//   if (auto handle = start_worker("reconciler", context)) handles.push_back(*handle);
//
// Rules: names match byte for byte. A name of the table whose worker is not
// built into this program starts nothing and logs nothing (worker_is_built
// tells the caller); "voice_watcher", "photo_watcher", "whisper_processor" and
// "vlm_processor" start nothing on purpose (their work runs elsewhere); any
// other name logs "Unknown worker name: {}" and starts nothing. The GPU
// scheduler is started by the caller, not here (it needs the daemon state).
//
// A worker plugs in with one starter function, in its own file:
//   WorkerHandle start_reconciler(const WorkerContext& c) {   // worker_task.h
//     return spawn_worker_task(*c.runtime, "reconciler", reconciler_loop(c.registry_dir, c.gate));
//   }
// put beside its name in the table of manager.cpp. Its loop passes
// `co_await wait_until_open(c.gate.get())` before each round, so that the
// workers' stop and start through the API reach it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/workers/worker_gate.h"

namespace qm::runtime {
class Runtime;
}

namespace qm::workers {

inline constexpr std::string_view kManagerLogTarget = "quillmoor::workers::manager";

// What every worker may receive; each gets its own copy and shares the
// handles inside.
struct WorkerContext {
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;
  std::filesystem::path vault_root;
  std::string identity_id;    // empty when no identity is active
  std::string agent_program;  // the coding agent's program; empty when none was found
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
  // The resource monitor's pause between passes.
  std::chrono::steady_clock::duration resource_pass = std::chrono::seconds(60);
  // The geocoding processor's rhythm.
  std::chrono::steady_clock::duration geocode_cycle = std::chrono::seconds(60);
};

// A started worker's task: its name, and a flag its task sets when it ends.
struct WorkerHandle {
  std::string name;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

// Spawns one worker's task on context.runtime.
using WorkerStart = WorkerHandle (*)(const WorkerContext& context);

struct WorkerEntry {
  std::string_view name;
  WorkerStart start;  // null while the worker is not built into this program
};

// The workers the manager knows, with their starters: the fourteen of the
// worker list and the resource monitor, which runs beside them.
std::span<const WorkerEntry> worker_table();

// True for a name of the table whose worker this program has.
bool worker_is_built(std::string_view name);

// True for the names accepted without a task.
bool worker_runs_elsewhere(std::string_view name);

// Starts the named worker (see the rules above).
std::optional<WorkerHandle> start_worker(std::string_view name, const WorkerContext& context);

}  // namespace qm::workers
