// Test support: one exchange with a loopback port or a Unix socket made by another user
// of the machine (a child process that becomes `uid`), for tests of what a
// server lets other users do. Only root can become another user: callers
// skip when geteuid() is not 0.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/unix_address.h"

namespace qm::testing {

inline constexpr uid_t kNobody = 65534;

// Runs `talk` in a child that became `uid` (talk gets the write end of a
// pipe and returns the child's exit code) and gives back what the child
// wrote there; none when the child could not do its part (a code not 0).
template <class Talk>
inline std::optional<std::string> output_as_user(uid_t uid, Talk talk) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // Only async-signal-safe calls here: the test process may have threads.
    ::close(out[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::_exit(talk(out[1]));
  }
  ::close(out[1]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

// Writes `request` on the connected `fd`, then copies all that comes back
// to `out`; 4 when the request could not be written and nothing came back.
// A server that refuses at once may answer and close before the request is
// written: its answer still counts, and the failed write raises no SIGPIPE.
inline int talk_on(int fd, const std::string& request, int out, bool end_request) {
  const bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  if (end_request) ::shutdown(fd, SHUT_WR);
  char buf[4096];
  bool heard = false;
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    heard = true;
    (void)::write(out, buf, static_cast<std::size_t>(n));
  }
  return sent || heard ? 0 : 4;
}

// Sends `request` to `address`:`port` (127.0.0.1 unless given) as `uid` and
// gives back all that came back before the server closed; none when the
// child could not do its part.
inline std::optional<std::string> exchange_as_user(uid_t uid, std::uint16_t port, const std::string& request,
                                                   const char* address = "127.0.0.1") {
  return output_as_user(uid, [&](int out) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &addr.sin_addr) != 1) return 3;
    addr.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;
    return talk_on(fd, request, out, false);
  });
}

// Sends `request` to the Unix socket at `path` as `uid` (ending its side for
// writing after it) and gives back all that came back before the server
// closed; none when the child could not connect.
inline std::optional<std::string> unix_exchange_as_user(uid_t uid, const std::string& path,
                                                        const std::string& request) {
  return output_as_user(uid, [&](int out) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || platform::connect_unix_path(fd, path.c_str()) != 0) return 3;
    return talk_on(fd, request, out, true);
  });
}

}  // namespace qm::testing
