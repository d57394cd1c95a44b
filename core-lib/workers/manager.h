// The worker manager: the one place that knows the daemon's worker names.
// Given a name and the worker context it starts that worker's long-lived task
// and hands back its handle.
//
//   WorkerContext context{...};                 // prepared once by the caller
//   if (auto handle = start_worker("reconciler", context)) handles.push_back(*handle);
//
// Rules: names match byte for byte. A name of the table whose worker is not
// built into this program starts nothing and logs nothing (worker_is_built
// tells the caller); "whisper_processor" and "vlm_processor" start nothing on
// purpose (their work runs in the GPU scheduler); any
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

#include <optional>
#include <span>
#include <string_view>

#include "core-lib/workers/worker_context.h"

namespace qm::workers {

inline constexpr std::string_view kManagerLogTarget = "quillmoor::workers::manager";

// Spawns one worker's task on context.runtime.
using WorkerStart = WorkerHandle (*)(const WorkerContext& context);

struct WorkerEntry {
  std::string_view name;
  WorkerStart start;  // null while the worker is not built into this program
};

// The workers the manager knows, with their starters: those of the worker
// list and the resource monitor, which runs beside them.
std::span<const WorkerEntry> worker_table();

// True for a name of the table whose worker this program has.
bool worker_is_built(std::string_view name);

// True for the names accepted without a task.
bool worker_runs_elsewhere(std::string_view name);

// Starts the named worker (see the rules above).
std::optional<WorkerHandle> start_worker(std::string_view name, const WorkerContext& context);

}  // namespace qm::workers
