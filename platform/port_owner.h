// Who is at the other end of a loopback port: which process of this user
// listens on one, and which user opened the socket that connected to ours,
// from the kernel's socket tables (sock_diag, or /proc/net/tcp and
// /proc/net/tcp6 where sock_diag cannot answer).
#pragma once

#include <cstdint>
#include <optional>

namespace qm::platform {

// The process of this user that listens on `port` of a loopback address
// (127.0.0.0/8, ::1, or the wildcard address, which includes loopback).
// Sockets of other users are never answered; none when nobody of this user
// listens there.
std::optional<std::int64_t> loopback_port_owner(std::uint16_t port);

// The user that owns the socket at the other end of `fd`, a TCP connection of
// this process to or from a socket on this machine. None when it cannot be
// told: the connection is gone, the other end is not on this machine, or its
// socket belongs to no process any more (closed, waiting out its end).
std::optional<std::uint32_t> tcp_peer_uid(int fd);

// Whether tcp_peer_uid(fd) is this process's own (effective) user.
bool tcp_peer_is_this_user(int fd);

// Whether the process at the other end of `fd`, a connected Unix-domain
// socket, runs as this process's own (effective) user.
bool unix_peer_is_this_user(int fd);

namespace detail {
// tcp_peer_uid read from /proc/net/tcp and /proc/net/tcp6 only, the way
// taken where sock_diag cannot answer.
std::optional<std::uint32_t> tcp_peer_uid_from_tables(int fd);
}  // namespace detail

}  // namespace qm::platform
