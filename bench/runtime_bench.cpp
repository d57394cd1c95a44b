// The event bus and the blocking pool: publishing one event to 0, 10 and 100
// subscribers, and run_blocking round trips from a coroutine.
#include <benchmark/benchmark.h>

#include <boost/asio/use_future.hpp>
#include <optional>
#include <vector>

#include "core-lib/runtime/async.h"
#include "core-lib/runtime/event_bus.h"

namespace {

using namespace qm;

void BM_PublishEvent(benchmark::State& state) {
  runtime::EventBus bus = runtime::new_event_bus();
  runtime::EventEmitter emitter(bus);
  std::vector<runtime::EventReceiver> receivers;
  for (int i = 0; i < state.range(0); ++i) receivers.push_back(bus.subscribe());
  json::Object payload;
  payload["count"] = 3;
  const json::Value value(std::move(payload));
  std::size_t sent = 0;
  for (auto _ : state) {
    emitter.emit("incremental-update", value);
    // Receivers drain now and then, as event streams do, so none lags.
    if (++sent % 512 == 0)
      for (auto& rx : receivers)
        while (rx.try_recv().kind != runtime::Received<runtime::EventPtr>::empty) {}
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublishEvent)->Arg(0)->Arg(10)->Arg(100);

void BM_RunBlockingRoundTrip(benchmark::State& state) {
  runtime::Runtime rt(2);
  for (auto _ : state) {
    auto done = runtime::asio::co_spawn(
        rt.executor(),
        []() -> runtime::Task<int> { co_return (co_await runtime::run_blocking([] { return 1; })).value(); }(),
        runtime::asio::use_future);
    benchmark::DoNotOptimize(done.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunBlockingRoundTrip);

// The same, many in one coroutine: the cost of the hop alone.
void BM_RunBlockingInLoop(benchmark::State& state) {
  runtime::Runtime rt(2);
  for (auto _ : state) {
    auto done = runtime::asio::co_spawn(
        rt.executor(),
        []() -> runtime::Task<int> {
          int sum = 0;
          for (int i = 0; i < 1000; ++i) sum += (co_await runtime::run_blocking([] { return 1; })).value();
          co_return sum;
        }(),
        runtime::asio::use_future);
    benchmark::DoNotOptimize(done.get());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RunBlockingInLoop);

}  // namespace

BENCHMARK_MAIN();
