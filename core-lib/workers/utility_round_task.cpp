#include "core-lib/integrations/rounds/utility_round.h"
#include "core-lib/runtime/async.h"
#include "core-lib/workers/worker_starters.h"
#include "core-lib/workers/worker_task.h"

namespace qm::workers {

namespace {

// Ticks a minute apart, the first at once; the tick itself blocks on tmux,
// so it runs on the blocking pool.
boost::asio::awaitable<void> run_utility_round(rounds::UtilityRoundOptions options,
                                               std::shared_ptr<const WorkerGate> gate) {
  auto round = std::make_shared<rounds::UtilityRound>(std::move(options));
  // This worker logs no line of its own when it starts.
  WorkerBeat beat(co_await boost::asio::this_coro::executor,
                  {.log_target = {}, .started = {}, .period = std::chrono::seconds(60), .gate = gate.get()});
  for (;;) {
    co_await beat.next();
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto tick = [round] { return static_cast<int>(round->tick()); };
    (void)co_await runtime::run_blocking(std::move(tick));
  }
}

}  // namespace

WorkerHandle start_utility_round(const WorkerContext& context) {
  rounds::UtilityRoundOptions options{.vault = context.vault_root, .agent_program = round_agent_program(context)};
  options.emit = emit_through(context);
  return spawn_worker_task(*context.runtime, "utility_claude_cron",
                           run_utility_round(std::move(options), context.gate));
}

}  // namespace qm::workers
