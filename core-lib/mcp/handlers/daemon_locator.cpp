#include "core-lib/mcp/handlers/daemon_locator.h"

#include <fmt/core.h>

#include <optional>
#include <thread>

#include "core-lib/daemon/sidecar.h"
#include "core-lib/utils/log.h"

namespace qm::mcp {

std::string no_vault_daemon_text() {
  constexpr std::string_view kName = "Tallyfern";
  return fmt::format(
      "No {0} daemon answered for this vault within 5 seconds. Either {0} is not open (`open -a \"{0}\"`), or it is "
      "busy: try again in a moment. If {0} is running in another macOS account, its daemon serves that account's "
      "vault and cannot be used from here.",
      kName);
}

std::expected<std::uint16_t, std::string> locate_vault_daemon() {
  std::optional<std::uint16_t> port;
  // The probe's own time-outs (5 seconds a candidate) bound the wait.
  std::thread probe([&port] {
    try {
      port = daemon::find_vault_daemon_port();
    } catch (const std::exception& e) {
      log::warn("quillmoor::mcp::daemon_locator", "daemon probe failed: {}", e.what());
    }
  });
  probe.join();
  if (port) return *port;
  return std::unexpected(no_vault_daemon_text());
}

}  // namespace qm::mcp
