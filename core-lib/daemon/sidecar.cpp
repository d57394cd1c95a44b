#include "core-lib/daemon/sidecar.h"

#include <vector>

#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/state/status_probe.h"
#include "base/log.h"

namespace qm::daemon {

std::optional<std::uint16_t> find_vault_daemon_port() {
  const std::optional<std::string> own = configured_vault_path();
  std::vector<std::uint16_t> ports;
  if (auto from_file = read_daemon_port()) ports.push_back(*from_file);
  const std::uint16_t fallback = default_daemon_port();
  if (ports.empty() || ports.front() != fallback) ports.push_back(fallback);
  for (std::uint16_t port : ports) {
    auto status = fetch_daemon_status(port);
    if (!status) continue;
    if (same_vault(status->vault_path, own)) return port;
    log::debug("quillmoor::daemon::sidecar",
               "Daemon on port {} serves {}, not this process's vault {} \xe2\x80\x94 not using it", port,
               shown_vault(status->vault_path), shown_vault(own));
  }
  return std::nullopt;
}

}  // namespace qm::daemon
