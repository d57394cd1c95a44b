#include "core-lib/daemon/state/status_probe.h"

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "platform/system.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kStatusProbeLog = "quillmoor::daemon::client";

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// A vault as the mismatch lines write it: Some("/path") or None.
std::string shown(const std::optional<std::string>& vault) {
  return vault ? fmt::format("Some(\"{}\")", *vault) : std::string("None");
}

}  // namespace

std::optional<std::string> configured_vault_path() {
  auto cfg = config::load_config();
  if (cfg) {
    if (cfg->quillmoor_path.empty()) return std::nullopt;
    return cfg->quillmoor_path;
  }
  // Settings that cannot be read still lie where they are: a vault's own
  // settings folder names its vault by its place, so this process still
  // finds the daemon serving it (and hears from it what is wrong).
  auto file = config::config_file_path();
  if (!file) return std::nullopt;
  const std::filesystem::path folder = file->parent_path();
  if (!base::is_settings_folder_name(folder) || !folder.has_parent_path()) return std::nullopt;
  return folder.parent_path().string();
}

bool same_vault(const std::optional<std::string>& daemon_vault, const std::optional<std::string>& own_vault) {
  // A reply that names no vault could come from anything listening on the
  // port; the person's requests and paths go only to a daemon of this vault.
  if (!own_vault || !daemon_vault) return false;
  return without_trailing_slashes(*daemon_vault) == without_trailing_slashes(*own_vault);
}

std::string shown_vault(const std::optional<std::string>& vault) { return shown(vault); }

std::optional<models::DaemonStatus> fetch_daemon_status(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto reply = http::loopback_request(port, http::ClientRequest{"GET", "/status", {}, std::nullopt}, timeout);
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  auto status = codec::read_from_text<models::DaemonStatus>(reply->body);
  if (!status) return std::nullopt;
  return std::move(*status);
}

std::optional<models::DaemonStatus> probe_daemon_status(std::uint16_t port, const std::optional<std::string>& own_vault,
                                                        std::chrono::milliseconds timeout) {
  auto status = fetch_daemon_status(port, timeout);
  if (!status) return std::nullopt;
  if (!same_vault(status->vault_path, own_vault)) {
    log::warn(kStatusProbeLog,
              "Daemon on port {} serves {}, not this process's vault {} (another {} account's app, or another "
              "vault) \xe2\x80\x94 not using it",
              port, shown(status->vault_path), shown(own_vault), platform::kOsWord);
    return std::nullopt;
  }
  return std::move(*status);
}

std::optional<models::DaemonStatus> probe_daemon_status(std::uint16_t port) {
  return probe_daemon_status(port, configured_vault_path());
}

}  // namespace qm::daemon
