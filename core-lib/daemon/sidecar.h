// Finding the running daemon of this process's vault from another process of
// the daemon program (the tool server and its handlers): the port in the
// vault's port file, then the default port, each asked for its status and
// accepted only when it names this vault. Blocks up to 5 seconds a port:
// run it on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>

namespace qm::daemon {

std::optional<std::uint16_t> find_vault_daemon_port();

}  // namespace qm::daemon
