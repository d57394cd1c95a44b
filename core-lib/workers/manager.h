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
// scheduler is started by the caller, not here.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/registry_index.h"

namespace qm::runtime {
class Runtime;
}

namespace qm::workers {

inline constexpr std::string_view kLogTarget = "quillmoor::workers::manager";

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

// The fourteen workers the manager knows, with their starters.
std::span<const WorkerEntry> worker_table();

// True for a name of the table whose worker this program has.
bool worker_is_built(std::string_view name);

// True for the names accepted without a task.
bool worker_runs_elsewhere(std::string_view name);

// Starts the named worker (see the rules above).
std::optional<WorkerHandle> start_worker(std::string_view name, const WorkerContext& context);

}  // namespace qm::workers
