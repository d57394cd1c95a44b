// What a worker's starter uses to put its task on the runtime: the task's
// handle with its ended flag, and the wait at a closed run gate.
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
//
//   WorkerHandle start_reconciler(const WorkerContext& c) {
//     return spawn_worker_task(c, "reconciler", reconciler_loop(c.registry_dir, c.registry_index, c.gate));
//   }
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <string>
#include <utility>

#include "core-lib/runtime/async.h"
#include "core-lib/workers/worker_context.h"
#include "core-lib/workers/worker_gate.h"

namespace qm::workers {

// Spawns `body` on the context's runtime; the handle's flag rises when it ends.
template <class Body>
WorkerHandle spawn_worker_task(runtime::Runtime& rt, std::string name, Body body) {
  WorkerHandle handle{.name = std::move(name)};
  boost::asio::co_spawn(rt.executor(), std::move(body),
                        [ended = handle.ended](std::exception_ptr) { ended->store(true); });
  return handle;
}

// Returns at once while `gate` is open (or absent); otherwise when it opens.
boost::asio::awaitable<void> wait_until_open(const WorkerGate* gate);

// The open index of the daemon, taken under a short read hold (none while
// the daemon has not opened it); blocking work then uses the handle itself.
boost::asio::awaitable<index::RegistryIndexHandle> current_index(const WorkerContext& context);

}  // namespace qm::workers
