#include "core-lib/workers/worker_task.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers {

boost::asio::awaitable<void> wait_until_open(const WorkerGate* gate) {
  while (gate != nullptr && !gate->is_open()) co_await runtime::sleep_for(kGatePoll);
}

boost::asio::awaitable<index::RegistryIndexHandle> current_index(const WorkerContext& context) {
  if (!context.registry_index) co_return nullptr;
  auto guard = co_await runtime::read(*context.registry_index);
  co_return *guard;
}

}  // namespace qm::workers
