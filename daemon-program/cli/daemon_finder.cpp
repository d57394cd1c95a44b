#include "daemon-program/cli/daemon_finder.h"

#include <thread>

#include <fmt/core.h>

#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/state/status_probe.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "base/paths.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/sandbox.h"

namespace qm::cli {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDaemonFinderLog = "quillmoor::cli::daemon_finder";

bool live(std::uint16_t port) { return daemon::probe_daemon_status(port).has_value(); }
bool live(std::uint16_t port, const FinderSettings& settings) {
  return daemon::probe_daemon_status(port, daemon::configured_vault_path(), settings.probe_timeout).has_value();
}

// The port the port file names when nothing of this vault answers there.
// `silent` is a port this search already asked in vain: it is not asked
// again, since a holder that never answers costs a whole probe timeout.
std::optional<std::uint16_t> dead_named_port(std::optional<std::uint16_t> silent, const FinderSettings& settings) {
  const std::optional<std::uint16_t> named = daemon::read_daemon_port();
  if (!named || named == silent || !live(*named, settings)) return named;
  return std::nullopt;
}

// The application route: ask a running application to restart its daemon,
// else launch it, then wait for its daemon. Its failures are the caller's to
// log; they never end the search.
Result<DaemonClient> through_app(std::optional<std::uint16_t> silent, const FinderSettings& settings) {
  if (auto stale = dead_named_port(silent, settings)) {
    daemon::remove_daemon_port_file(*stale);
  } else if (auto port = daemon::read_daemon_port()) {
    DaemonClient c = daemon_http_client(*port, false);
    c.opened_app = true;
    return c;
  }

  base::HttpClientOptions quick;
  quick.timeout = std::chrono::seconds(5);
  const base::HttpClient http(quick);
  auto asked = http.send(base::HttpRequest::json(
      "POST", fmt::format("http://127.0.0.1:{}/action", introspection_port()), R"({"action":"restart-daemon"})"));
  if (asked && asked->status() >= 200 && asked->status() < 300) {
    log::info(kDaemonFinderLog, "Asked running app to restart its daemon via IntrospectionServer");
  } else {
    auto bundle = find_app_bundle();
    if (!bundle)
      return fail(
          "No installed app bundle found in /Applications or ~/Applications, and no running app to restart \u2014 "
          "install the app (and grant it Photos access once) so PhotoKit exports can run.");
    log::info(kDaemonFinderLog, "Launching {} (hidden) for PhotoKit-capable daemon", bundle->string());
    platform::SpawnOptions launch;
    launch.program = "open";
    launch.args = {"-g", "-j", bundle->string()};
    auto open = platform::Child::spawn(launch);
    if (!open) return fail(std::move(open.error()).context("Failed to launch app via `open`"));
    const platform::ExitStatus status = open->wait();
    if (!status.success())
      return fail(fmt::format(
          "`open` exited with {} launching {}",
          status.signal ? fmt::format("signal: {}", status.signal) : fmt::format("exit status: {}", status.code),
          bundle->string()));
  }
  const auto start = Clock::now();
  for (;;) {
    if (Clock::now() - start > settings.app_wait)
      return fail(fmt::format("App launched but no daemon came up within {}s",
                              std::chrono::duration_cast<std::chrono::seconds>(settings.app_wait).count()));
    if (auto port = daemon::read_daemon_port(); port && live(*port, settings)) {
      log::info(kDaemonFinderLog, "PhotoKit-capable daemon ready on port {}", *port);
      DaemonClient c = daemon_http_client(*port, false);
      c.opened_app = true;
      return c;
    }
    std::this_thread::sleep_for(settings.app_poll);
  }
}

Result<DaemonClient> spawn_daemon(std::optional<std::uint64_t> idle_shutdown, std::optional<std::uint16_t> silent,
                                  const FinderSettings& settings) {
  std::optional<fs::path> program = settings.program;
  if (!program) program = platform::current_executable();
  if (!program) return fail(Error("Failed to get executable path").context("Failed to spawn daemon"));

  if (auto port = dead_named_port(silent, settings)) {
    log::info(kDaemonFinderLog, "Removing port file naming port {} (not responding, or not this vault's daemon)",
              *port);
    daemon::remove_daemon_port_file(*port);
  }
  log::info(kDaemonFinderLog, "Spawning daemon: {} daemon --port 0 (idle_shutdown={})", program->string(),
            base::number_or_none(idle_shutdown));
  std::vector<std::string> args = {"daemon", "--port", "0"};
  if (idle_shutdown) {
    args.push_back("--idle-shutdown");
    args.push_back(std::to_string(*idle_shutdown));
  }
  platform::SpawnOptions spawn;
  spawn.program = *program;
  spawn.args = std::move(args);
  spawn.in = spawn.out = spawn.err = platform::Stdio::null;
  spawn.outlives_parent = true;
  auto child = platform::Child::spawn(spawn);
  if (!child)
    return fail(std::move(child.error()).context("Failed to spawn daemon process").context("Failed to spawn daemon"));
  // The daemon outlives this command and ends itself once idle.
  child->detach();

  const auto start = Clock::now();
  for (;;) {
    if (Clock::now() - start > settings.spawn_wait)
      return fail(Error(fmt::format("Daemon failed to start within {} seconds",
                                    std::chrono::duration_cast<std::chrono::seconds>(settings.spawn_wait).count()))
                      .context("Failed to spawn daemon"));
    if (auto port = daemon::read_daemon_port(); port && live(*port, settings)) {
      log::info(kDaemonFinderLog, "Daemon is ready on port {}", *port);
      return daemon_http_client(*port, true);
    }
    std::this_thread::sleep_for(settings.spawn_poll);
  }
}

}  // namespace

DaemonClient daemon_http_client(std::uint16_t port, bool started_here) {
  base::HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  return DaemonClient{fmt::format("http://127.0.0.1:{}", port), port, base::HttpClient(options), started_here, false};
}

std::optional<std::uint16_t> find_live_daemon() {
  auto port = daemon::read_daemon_port();
  if (port && live(*port)) return port;
  return std::nullopt;
}

std::optional<fs::path> find_app_bundle() {
  std::vector<fs::path> places = {"/Applications/Tallyfern.app"};
  if (auto home = platform::home_folder()) places.push_back(*home / "Applications" / "Tallyfern.app");
  for (const fs::path& p : places) {
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
  }
  return std::nullopt;
}

std::uint16_t introspection_port() {
  const fs::path file = daemon::daemon_port_file_path().parent_path() / "native_introspection.port";
  return daemon::read_port_file(file).value_or(kDefaultIntrospectionPort);
}

std::optional<std::uint16_t> find_vault_daemon_port(std::uint16_t default_port) {
  const std::optional<std::uint16_t> named = daemon::read_daemon_port();
  if (named && live(*named)) return named;
  if (named != default_port && live(default_port)) return default_port;
  return std::nullopt;
}

Result<DaemonClient> ensure_daemon(std::optional<std::uint64_t> idle_shutdown, const FinderSettings& settings) {
  // As find_vault_daemon_port, keeping the named port that did not answer so
  // that the steps below do not wait on it a second time.
  const std::optional<std::uint16_t> named = daemon::read_daemon_port();
  if (named && live(*named, settings)) return daemon_http_client(*named, false);
  if (named != settings.default_port && live(settings.default_port, settings))
    return daemon_http_client(settings.default_port, false);
  if (platform::inside_sandbox()) return fail(std::string(kNoDaemonFromSandbox));

  // A daemon the application starts holds its photo-library permission; a
  // run tied to a settings folder always starts its own.
  if (!base::config_dir_from_env() && find_app_bundle()) {
    auto app = through_app(named, settings);
    if (app) return app;
    log::warn(kDaemonFinderLog, "Opening the app did not bring a daemon up ({}); starting a temporary one",
              app.error().message());
  }
  return spawn_daemon(idle_shutdown, named, settings);
}

}  // namespace qm::cli
