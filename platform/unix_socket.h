// Unix stream sockets of this user: listening and connecting at any path,
// who is at the other end of one, and one line-for-line exchange with a
// local server (the daemon's person's channel).
//
//   auto reply = unix_socket_exchange(path, R"({"request":"ping"})", std::chrono::seconds(30));
//   if (reply) ... *reply is the server's first line, without its line feed
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::platform {

// The user id of the process at the other end of the connected Unix socket
// `fd`, as the kernel recorded it when the connection was made; none when
// the socket cannot tell.
std::optional<uid_t> socket_peer_uid(int fd);

// A Unix stream socket listening at `path`, whatever the path's length
// (platform/unix_address.h), made readable and writable by this user alone.
// Whatever is at `path` already is the caller's to clear first.
Result<Fd> listen_unix_socket(const std::filesystem::path& path, int backlog = 128);

// A Unix stream socket connected to `path` (blocking), whatever its length.
Result<Fd> connect_unix_socket(const std::filesystem::path& path);

// Connects to the socket at `path`, writes `line` and a line feed, and reads
// the reply up to its first line feed (at most `limit` bytes), all within
// `timeout`. Fails when the socket cannot be reached, the server closes
// before a whole line, or the time runs out.
Result<std::string> unix_socket_exchange(const std::filesystem::path& path, std::string_view line,
                                         std::chrono::milliseconds timeout, std::size_t limit = 16u << 20);

}  // namespace qm::platform
