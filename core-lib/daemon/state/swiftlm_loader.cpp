#include "core-lib/daemon/state/swiftlm_loader.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

#include <fmt/core.h>

#include "core-lib/daemon/state/local_model_server.h"
#include "core-lib/daemon/state/local_model_use.h"
#include "core-lib/integrations/ollama/ollama_client.h"
#include "core-lib/runtime/async.h"
#include "base/http_client.h"

namespace qm::daemon {

namespace ollama = integrations::ollama;
namespace asio = boost::asio;
using runtime::Task;

namespace {

// Polls /health until a 2xx reply, the deadline or the daemon's shutdown;
// on a reply publishes "swiftlm-ready" {"port", `key`: `value`}.
Task<void> watch_health(std::shared_ptr<DaemonState> state, std::uint16_t port, std::string key, std::string value,
                        SwiftLmWatchTimes times) {
  const auto client = std::make_shared<ollama::SwiftLmHealthClient>(
      ollama::new_swiftlm_health_client(fmt::format("http://127.0.0.1:{}", port)));
  const auto deadline = std::chrono::steady_clock::now() + times.deadline;
  for (;;) {
    if (state->shutting_down.load()) co_return;
    auto check = [client, limit = times.request_timeout]() {
      base::HttpRequest request = base::HttpRequest::get(client->base_url + "/health");
      request.head_timeout = limit;
      request.timeout = limit;
      auto reply = client->http.send(request);
      return reply && reply->status() >= 200 && reply->status() <= 299;
    };
    auto answered = co_await runtime::run_blocking(std::move(check));
    if (answered && *answered) {
      state->swiftlm_warming.store(false);
      state->local_engine.last_ready_at.store(unix_now_secs());
      json::Object payload;
      payload["port"] = json::Value(std::uint64_t{port});
      payload[key] = json::Value(value);
      state->event_emitter->emit("swiftlm-ready", json::Value(std::move(payload)));
      co_return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      state->swiftlm_warming.store(false);
      co_return;
    }
    co_await runtime::sleep_for(times.pause);
  }
}

}  // namespace

Task<void> swiftlm_warm_up(std::shared_ptr<DaemonState> state, std::uint16_t port, std::string model,
                           SwiftLmWatchTimes times) {
  auto watch = watch_health(std::move(state), port, "model", std::move(model), times);
  co_await std::move(watch);
}

Task<void> await_swiftlm_ready(std::shared_ptr<DaemonState> state, std::string mode, std::uint16_t port,
                               SwiftLmWatchTimes times) {
  auto watch = watch_health(std::move(state), port, "mode", std::move(mode), times);
  co_await std::move(watch);
}

Task<Result<void>> ensure_swiftlm_loaded_from(std::shared_ptr<DaemonState> state,
                                              std::optional<std::filesystem::path> program, std::string model,
                                              SwiftLmWatchTimes times) {
  if (!program) co_return fail("SwiftLM binary not bundled in this build");
  {
    auto slot = co_await runtime::write(state->swiftlm_sidecar);
    if (*slot) co_return Result<void>{};
    auto fresh = std::make_shared<SwiftLmSidecar>();
    auto start = [fresh, program = *program, model] {
      return ollama::start_swiftlm_sidecar(*fresh, program, model, ollama::kSwiftLmPort, true);
    };
    auto started = co_await runtime::run_blocking(std::move(start));
    if (!started) co_return fail("SwiftLM spawn failed: " + started.error().display());
    *slot = std::move(fresh);
  }
  state->swiftlm_warming.store(true);
  set_value_clear_flag(state->local_engine, unix_now_secs());
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, swiftlm_warm_up(state, ollama::kSwiftLmPort, model, times), asio::detached);
  co_return Result<void>{};
}

Task<Result<void>> ensure_swiftlm_loaded(std::shared_ptr<DaemonState> state, std::string model) {
  auto loading = ensure_swiftlm_loaded_from(std::move(state), ollama::locate_swiftlm_binary(), std::move(model));
  co_return co_await std::move(loading);
}

}  // namespace qm::daemon
