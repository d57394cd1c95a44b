// Which process of this user listens on a loopback port, from the kernel's
// socket tables (/proc/net/tcp and /proc/net/tcp6).
#pragma once

#include <cstdint>
#include <optional>

namespace qm::platform {

// The process of this user that listens on `port` of a loopback address
// (127.0.0.0/8, ::1, or the wildcard address, which includes loopback).
// Sockets of other users are never answered; none when nobody of this user
// listens there.
std::optional<std::int64_t> loopback_port_owner(std::uint16_t port);

}  // namespace qm::platform
