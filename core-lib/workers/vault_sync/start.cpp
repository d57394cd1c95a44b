#include "core-lib/workers/worker_starters.h"

#include <thread>

#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "core-lib/runtime/background.h"

namespace qm::vault_sync {

namespace {

// The worker's thread, stopped and joined when the runtime that owns it
// drops the task holding this.
struct WorkerThread {
  std::jthread thread;
  ~WorkerThread() {
    thread.request_stop();
    if (thread.joinable()) thread.join();
  }
};

// Waits for ever: only the runtime's end drops it, and `owner` with it.
boost::asio::awaitable<void> hold(std::shared_ptr<WorkerThread> owner) {
  boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
  boost::system::error_code ec;
  co_await forever.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  (void)owner;
}

}  // namespace

workers::WorkerHandle start_vault_sync_worker(const workers::WorkerContext& context) {
  workers::WorkerHandle handle{"vault_sync"};
  WorkerInputs inputs{context.vault_root, context.event_emitter, context.registry_index, context.gate};
  inputs.tick = context.vault_sync_tick;
  inputs.quiet = std::chrono::duration_cast<std::chrono::seconds>(context.vault_sync_quiet);
  auto owner = std::make_shared<WorkerThread>();
  owner->thread = std::jthread([inputs, ended = handle.ended](std::stop_token stop) {
    runtime::run_guarded("vault sync", [&] {
      auto result = run_vault_sync_worker(inputs, stop);
      if (!result) log::error(kLogTarget, "vault-sync: stopped: {}", result.error().display());
    });
    ended->store(true);
  });
  // Every git step blocks, so the worker has a thread of its own; the task
  // only ties that thread's life to the runtime's.
  boost::asio::co_spawn(context.runtime->executor(), hold(std::move(owner)), boost::asio::detached);
  return handle;
}

}  // namespace qm::vault_sync
