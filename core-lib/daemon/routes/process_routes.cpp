#include "core-lib/daemon/routes/process_routes.h"

#include <system_error>

#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/daemon/routes/state_view.h"
#include "core-lib/services/config/config_service.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "core-lib/workers/worker_gate.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProcessRoutesLog = "quillmoor::daemon::process";

// Saves or clears the stopped mark. A mark that cannot be written only costs
// the next start its memory of the choice, so it is logged, not refused.
void save_workers_stopped(bool stopped) {
  const std::optional<fs::path> file = workers_stopped_file();
  if (!file) {
    log::warn(kProcessRoutesLog,
              "workers {}: the settings folder is unknown, so the choice lasts until the daemon ends",
              stopped ? "stopped" : "started");
    return;
  }
  if (stopped) {
    if (auto written = base::write_file_atomically(*file, "stopped\n"); !written)
      log::warn(kProcessRoutesLog, "could not save the workers' stop: {}", written.error().display());
    return;
  }
  std::error_code ec;
  fs::remove(*file, ec);
  if (ec) log::warn(kProcessRoutesLog, "could not clear the workers' saved stop: {}", ec.message());
}

json::Value ok_message(std::string_view text) {
  json::Object o;
  o["ok"] = true;
  o["message"] = std::string(text);
  return json::Value(std::move(o));
}

}  // namespace

json::Value start_workers_on_request(DaemonState& state) {
  bool expected = false;
  if (!state.workers_running.compare_exchange_strong(expected, true)) return api_failure("Workers already running");
  state.worker_gate->set_open(true);
  save_workers_stopped(false);
  state.event_emitter->emit("daemon-workers-starting", json::Value::object());
  return ok_message("Workers starting");
}

json::Value stop_workers_on_request(DaemonState& state) {
  bool expected = true;
  if (!state.workers_running.compare_exchange_strong(expected, false)) return api_failure("Workers not running");
  state.worker_gate->set_open(false);
  save_workers_stopped(true);
  state.event_emitter->emit("daemon-workers-stopping", json::Value::object());
  return ok_message("Workers stopping");
}

namespace {

constexpr RouteRow kProcess[] = {
    {http::Method::post, "/process/start", state_view_endpoint<start_workers_on_request>},
    {http::Method::post, "/process/stop", state_view_endpoint<stop_workers_on_request>},
};

}  // namespace

std::span<const RouteRow> process_routes() { return kProcess; }

}  // namespace qm::daemon
