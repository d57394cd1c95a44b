#include "core-lib/daemon/run_daemon.h"

#include <fmt/core.h>

#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core-lib/daemon/daemon_state.h"
#include "core-lib/daemon/idle_reaper.h"
#include "core-lib/daemon/one_per_vault.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/runtime_watch.h"
#include "core-lib/daemon/server.h"
#include "core-lib/daemon/state_source.h"
#include "core-lib/daemon/shutdown.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config_service.h"
#include "core-lib/utils/log.h"
#include "core-lib/services/vault_paths.h"
#include "core/models/config_record.h"
#include "core/models/vault_layout.h"
#include "platform/system.h"

#ifndef QM_VERSION
#define QM_VERSION "unknown"
#endif
#ifndef QM_GIT_COMMIT
#define QM_GIT_COMMIT "unknown"
#endif

namespace qm::daemon {
namespace fs = std::filesystem;
namespace asio = runtime::asio;

namespace {

constexpr std::string_view kLogTarget = "quillmoor::cli";
constexpr unsigned kIoThreads = 4;
constexpr auto kWatchInterval = std::chrono::seconds(60);

void eprint(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Serves the HTTP API on 127.0.0.1:`port` (0: the system chooses), each
// request tracked for the runtime watch.
Result<StartedServer> start_listener(runtime::Runtime& rt, StatusSource& source, std::uint16_t port) {
  http::ServerOptions options;
  options.begin_request = [](std::string label) { return begin_request_tracking(std::move(label)); };
  options.end_request = [](std::uint64_t id) { end_request_tracking(id); };
  return start_http_server(rt.io(), source, port, std::move(options));
}

// The port rule: without a requested port and outside the desktop
// application (no QM_CONFIG_DIR), 21442 with one retry on a system-chosen
// port; otherwise exactly the requested port.
Result<StartedServer> bind_port(runtime::Runtime& rt, StatusSource& source, std::uint16_t requested) {
  const bool fallback = requested == 0 && std::getenv("QM_CONFIG_DIR") == nullptr;
  const std::uint16_t port = fallback ? kDefaultPort : requested;
  auto bound = start_listener(rt, source, port);
  if (bound) return bound;
  if (!fallback) return fail(fmt::format("Failed to start daemon HTTP server: {}", bound.error().display()));
  log::warn(kLogTarget, "Daemon HTTP bind on port {} failed ({}). Retrying with OS-assigned port.", port,
            bound.error().display());
  eprint(fmt::format("warning: port {} busy ({}); retrying with OS-assigned port\n", port, bound.error().display()));
  bound = start_listener(rt, source, 0);
  if (!bound) return fail(bound.error().context("Failed to start daemon HTTP server (fallback)"));
  return bound;
}

// Every 60 seconds (the first tick at once) until the state is shutting down.
runtime::Task<> watch_loop(std::shared_ptr<DaemonState> state, std::uint16_t port) {
  runtime::Ticker tick(co_await asio::this_coro::executor, kWatchInterval);
  std::uint64_t ticks = 0;
  for (;;) {
    co_await tick.next();
    ++ticks;
    if (state->shutting_down.load()) {
      remove_daemon_port_file(port);
      co_return;
    }
  }
}

}  // namespace

Result<void> run_daemon(const DaemonOptions& options) {
  auto config = config::load_config();
  if (!config) return fail(config.error().context("Failed to load config"));

  const fs::path agent_cwd = utils::agent_cwd_dir();
  std::error_code ec;
  fs::current_path(agent_cwd, ec);
  if (ec) {
    std::error_code cwd_ec;
    const fs::path here = fs::current_path(cwd_ec);
    log::warn(kLogTarget, "Could not set daemon working directory to {} ({}) — children will inherit {}",
              log::quoted(agent_cwd.native()), ec.message(), cwd_ec ? std::string("?") : log::quoted(here.native()));
  } else {
    // /proc shows other daemons' folders resolved, so compare with ours resolved.
    const fs::path resolved = fs::current_path(ec);
    const std::size_t stopped =
        stop_other_vault_daemon(ec ? agent_cwd : resolved, std::chrono::milliseconds(kStopOtherDaemonWait));
    if (stopped > 0) log::warn(kLogTarget, "one daemon per vault: stopped {} earlier daemon(s) of this vault", stopped);
  }

  std::shared_ptr<DaemonState> state = new_daemon_state();
  log::warn(kLogTarget, "[DAEMON_START] pid={} brand=tallyfern version={} commit={} registry_path={}",
            platform::current_process_id(), QM_VERSION, QM_GIT_COMMIT,
            log::quoted(models::registry_dir(*config).native()));

  runtime::Runtime rt(kIoThreads);
  start_runtime_watch(rt.executor());
  StateStatusSource source(state);
  auto server = bind_port(rt, source, options.port);
  if (!server) return fail(server.error());
  const std::uint16_t port = server->port;
  if (auto written = write_daemon_port_file(port); !written) {
    return fail(written.error().context("Failed to write port file"));
  }
  set_runtime_watch_port(port);
  eprint(fmt::format("HTTP API + photo server listening on http://127.0.0.1:{}\n", port));

  std::optional<platform::ProcessHandle> app = app_pid_from_env();
  if (app) log::info(kLogTarget, "[DAEMON_START] tied to {}: stops when it is gone", "the app's process handle");
  else log::info(kLogTarget, "[DAEMON_START] no app named in {}: runs until stopped", "QM_APP_PID");
  std::thread([app = std::move(app), state, port = port]() mutable {
    await_shutdown_signal(std::move(app), state, port);
  }).detach();
  if (options.idle_shutdown) {
    asio::co_spawn(rt.executor(), idle_reaper(state, *options.idle_shutdown, port), asio::detached);
  }

  eprint("\nWatching for changes (Ctrl+C to stop)...\n");
  asio::co_spawn(rt.executor(), watch_loop(state, port), asio::use_future).get();
  return {};
}

}  // namespace qm::daemon
