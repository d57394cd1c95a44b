// Finding the vault's daemon for a command that needs one, or bringing one
// up: a running daemon named by the port file or on the default port, else
// through the desktop application when one is installed and the run is not
// tied to a settings folder, else a short-lived daemon started from this
// executable that ends itself when idle.
//
//   auto daemon = cli::ensure_daemon(30);   // idle shutdown of a started one
//   if (daemon && daemon->spawned) ... tell the person ...
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/state/status_probe.h"
#include "base/http_client.h"
#include "platform/error.h"

namespace qm::cli {

struct DaemonClient {
  std::string base_url;  // "http://127.0.0.1:<port>"
  std::uint16_t port = 0;
  base::HttpClient client;  // 10 s to connect, no limit on a whole request
  bool spawned = false;     // this run started the daemon
  bool opened_app = false;  // the daemon came through the desktop application
};

struct FinderSettings {
  std::optional<std::filesystem::path> program;  // the daemon program; none: this executable
  std::uint16_t default_port = daemon::default_daemon_port();
  std::chrono::milliseconds app_wait{40'000};
  std::chrono::milliseconds app_poll{300};
  std::chrono::milliseconds spawn_wait{30'000};
  std::chrono::milliseconds spawn_poll{200};
  // How long a port may take to answer GET /status before it counts as no
  // daemon (a program that holds the port and never answers costs this once).
  std::chrono::milliseconds probe_timeout{daemon::kProbeTimeout};
};

inline constexpr std::uint16_t kDefaultIntrospectionPort = 21620;

// The client of the daemon on `port`: "http://127.0.0.1:<port>", 10 seconds
// to connect and no limit on a whole request (an event stream may stay open
// for as long as a transcription runs). `started_here`: this process started
// that daemon. Never fails.
DaemonClient daemon_http_client(std::uint16_t port, bool started_here);

// The port of a live daemon of this vault named by the port file, if any.
std::optional<std::uint16_t> find_live_daemon();

// The port of a live daemon of this vault: the one the port file names,
// else the default port.
std::optional<std::uint16_t> find_vault_daemon_port(std::uint16_t default_port = daemon::default_daemon_port());

// "Tallyfern.app" in /Applications, then in ~/Applications.
std::optional<std::filesystem::path> find_app_bundle();

// The desktop application's introspection port, from the file
// "native_introspection.port" beside the daemon's port file; 21620 when the
// file is missing or does not hold a port.
std::uint16_t introspection_port();

// Inside an agent's sandbox no daemon is started: one started there would see
// only what the agent sees, and a daemon's start stops the vault's daemon.
inline constexpr std::string_view kNoDaemonFromSandbox =
    "No daemon of this vault is running, and none is started from inside an agent's sandbox. Start the daemon "
    "outside the sandbox and try again.";
inline constexpr std::string_view kDaemonNotInSandbox =
    "The daemon does not run inside an agent's sandbox: its start would stop the vault's daemon, and it would see "
    "only what the agent sees.";

// Fails with kNoDaemonFromSandbox, inside an agent's sandbox, when no daemon
// of the vault answers.
Result<DaemonClient> ensure_daemon(std::optional<std::uint64_t> idle_shutdown, const FinderSettings& settings = {});

}  // namespace qm::cli
