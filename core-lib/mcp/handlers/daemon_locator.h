// Finding the running daemon of this vault from a tool handler: the probe
// (port file, then the default port, each accepted only when its status
// names this vault) runs on a helper thread, so a handler never blocks the
// tool server's own threads on it.
//
//   auto port = locate_vault_daemon();   // the port, or the text for the person
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace qm::mcp {

// The text a tool answers when no daemon of this vault answers.
std::string no_vault_daemon_text();

std::expected<std::uint16_t, std::string> locate_vault_daemon();

}  // namespace qm::mcp
