// The client side of "is a daemon of this vault running on that port?": ask
// GET /status on 127.0.0.1 and accept the answer only when it reads as a
// DaemonStatus and names this process's vault. Every failure means no daemon.
//
//   if (auto status = probe_daemon_status(port)) ... use the daemon ...
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/models/daemon_status.h"

namespace qm::daemon {

inline constexpr std::chrono::seconds kProbeTimeout{5};

// The configured vault root (quillmoor_path); none when the configuration
// cannot be loaded or the root is empty.
std::optional<std::string> configured_vault_path();

// Whether a daemon reporting `daemon_vault` serves `own_vault`: both must be
// known, and equal once trailing "/" are removed, byte for byte.
bool same_vault(const std::optional<std::string>& daemon_vault, const std::optional<std::string>& own_vault);

// The status a daemon on the port answers (2xx, a DaemonStatus), whatever
// vault it serves; none on any failure.
std::optional<models::DaemonStatus> fetch_daemon_status(std::uint16_t port,
                                                        std::chrono::milliseconds timeout = kProbeTimeout);
// An optional vault path as log lines show it: "<path>" in quotes, or "no vault".
std::string shown_vault(const std::optional<std::string>& vault);

// Asks the port and answers the status of a live daemon of `own_vault`.
std::optional<models::DaemonStatus> probe_daemon_status(std::uint16_t port, const std::optional<std::string>& own_vault,
                                                        std::chrono::milliseconds timeout = kProbeTimeout);
// The same for this process's configured vault.
std::optional<models::DaemonStatus> probe_daemon_status(std::uint16_t port);

}  // namespace qm::daemon
