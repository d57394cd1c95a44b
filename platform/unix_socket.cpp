#include "platform/unix_socket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unix_address.h"

namespace qm::platform {

namespace {

struct SocketFd {
  int fd = -1;
  ~SocketFd() {
    if (fd >= 0) ::close(fd);
  }
};

int remaining_ms(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `end`; false when the time ran out.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point end) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(end));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

std::optional<uid_t> socket_peer_uid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return std::nullopt;
  return cred.uid;
}

Result<Fd> listen_unix_socket(const std::filesystem::path& path, int backlog) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(Error::from_errno(errno).context("cannot open a socket for " + path.string()));
  if (bind_unix_path(fd.get(), path.c_str()) != 0)
    return fail(Error::from_errno(errno).context("cannot bind " + path.string()));
  if (::chmod(path.c_str(), 0600) != 0) return fail(Error::from_errno(errno).context("cannot narrow " + path.string()));
  if (::listen(fd.get(), backlog) != 0)
    return fail(Error::from_errno(errno).context("cannot listen on " + path.string()));
  return fd;
}

Result<Fd> connect_unix_socket(const std::filesystem::path& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(Error::from_errno(errno).context("cannot open a socket"));
  if (connect_unix_path(fd.get(), path.c_str()) != 0)
    return fail(Error::from_errno(errno).context("cannot reach " + path.string()));
  return fd;
}

Result<std::string> unix_socket_exchange(const std::filesystem::path& path, std::string_view line,
                                         std::chrono::milliseconds timeout, std::size_t limit) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  const std::string shown = path.string();
  SocketFd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) return fail(Error::from_errno(errno).context("cannot open a socket"));
  if (connect_unix_path(s.fd, shown.c_str()) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return fail(Error::from_errno(errno).context("cannot reach " + shown));
    if (!wait_for(s.fd, POLLOUT, end)) return fail("cannot reach " + shown + ": no answer in time");
    int err = 0;
    socklen_t size = sizeof err;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0 || err != 0)
      return fail(Error::from_errno(err != 0 ? err : errno).context("cannot reach " + shown));
  }
  std::string out(line);
  out += '\n';
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(s.fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(s.fd, POLLOUT, end)) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("the request to " + shown + " could not be sent in time");
    return fail(Error::from_errno(errno).context("cannot send to " + shown));
  }
  std::string reply;
  char buf[4096];
  for (;;) {
    if (const auto at = reply.find('\n'); at != std::string::npos) return reply.substr(0, at);
    if (reply.size() > limit) return fail("the reply of " + shown + " is too long");
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n > 0) {
      reply.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return fail(shown + " closed the connection before it answered");
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(s.fd, POLLIN, end)) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(shown + " did not answer in time");
    return fail(Error::from_errno(errno).context("cannot read from " + shown));
  }
}

}  // namespace qm::platform
