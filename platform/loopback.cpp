#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {
namespace {

std::unexpected<LoopbackFailure> failed(LoopbackFailure::Stage stage, int err) {
  return std::unexpected(LoopbackFailure{stage, Error::from_errno(err)});
}

}  // namespace

std::expected<std::string, LoopbackFailure> loopback_exchange(std::uint16_t port, std::string_view request,
                                                              std::size_t reply_bytes,
                                                              std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return failed(LoopbackFailure::connect, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return failed(LoopbackFailure::connect, errno);
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n == 0) return failed(LoopbackFailure::connect, ETIMEDOUT);
    if (n < 0) return failed(LoopbackFailure::connect, errno);
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return failed(LoopbackFailure::connect, err);
  }
  // Blocking from here on, with the time limits on each call.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(LoopbackFailure::write, errno);
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply(reply_bytes, '\0');
  for (std::size_t got = 0; got < reply_bytes;) {
    const ssize_t n = ::recv(fd, reply.data() + got, reply_bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(LoopbackFailure::read, errno);
    }
    if (n == 0) {
      return std::unexpected(LoopbackFailure{LoopbackFailure::read, Error("failed to fill whole buffer")});
    }
    got += static_cast<std::size_t>(n);
  }
  return reply;
}

}  // namespace qm::platform
