// daemon.port: the TCP port of a running daemon's local HTTP API, in the
// per-vault cache folder, as plain decimal digits without a line end. Clients
// of the vault read it to find the daemon; the daemon writes it once its
// listener is bound and removes it when it ends, but only while the file
// still names its own port (a newer daemon of the vault may own it by then).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::uint16_t kDefaultDaemonPort = 21442;

// The port a daemon run by hand binds and its clients try after the port
// file: 21442, or the port QM_DAEMON_PORT names (read as the port file is;
// 0 and anything unreadable leave 21442), so that daemons run side by side,
// tests among them, need not share one port of the machine.
std::uint16_t default_daemon_port();

// <vault cache>/daemon.port, computed afresh on every call.
std::filesystem::path daemon_port_file_path();

// Replaces the file in one step (temporary file, flush, rename), so a reader
// sees the old content or the new, never an empty or half-written file.
Result<void> write_daemon_port_file(std::uint16_t port);

// The port named by the vault's port file, or none.
std::optional<std::uint16_t> read_daemon_port();

// The reading rule: the whole file as UTF-8, white space trimmed, an optional
// '+' then decimal digits (leading zeros allowed) up to 65535. Anything else,
// and any read failure, is none.
std::optional<std::uint16_t> read_port_file(const std::filesystem::path& path);
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// Deletes the file unless it names a port other than `ours` (then it is kept
// and an info line says so). Never fails.
void remove_daemon_port_file(std::uint16_t ours);
// The same for the port file at `path`, found while the vault's settings
// could still be read.
void remove_daemon_port_file_at(const std::filesystem::path& path, std::uint16_t ours);

}  // namespace qm::daemon
