#include "core-lib/workers/worker_task.h"

#include "base/log.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers {

boost::asio::awaitable<void> wait_until_open(const WorkerGate* gate) {
  while (gate != nullptr && !gate->is_open()) co_await runtime::sleep_for(kGatePoll);
}

std::function<void(std::string_view, json::Value)> emit_through(const WorkerContext& context) {
  auto emitter = context.event_emitter;
  if (!emitter) return nullptr;
  return [emitter](std::string_view event, json::Value payload) { emitter->emit(event, std::move(payload)); };
}

WorkerBeat::WorkerBeat(runtime::asio::any_io_executor executor, const WorkerBeatOptions& options)
    : ticker_(std::move(executor), options.period), gate_(options.gate), skip_tick_(options.pass_before_first_tick) {
  if (!options.started.empty()) log::info(options.log_target, "{}", options.started);
}

runtime::Task<> WorkerBeat::next() {
  if (skip_tick_) {
    skip_tick_ = false;
  } else {
    co_await ticker_.next();
  }
  co_await wait_until_open(gate_);
}

boost::asio::awaitable<index::RegistryIndexHandle> current_index(const WorkerContext& context) {
  if (!context.registry_index) co_return nullptr;
  auto guard = co_await runtime::read(*context.registry_index);
  co_return *guard;
}

}  // namespace qm::workers
