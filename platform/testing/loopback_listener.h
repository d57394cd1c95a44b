// Test support: a listening TCP socket on the loopback address, on a port
// the system picks, for stand-ins of a peer that the code under test
// reaches by port; and a raw connection to a loopback port, for a test that
// speaks to a server byte by byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qm::testing {

struct LoopbackListener {
  int fd = -1;             // -1 when it could not be made
  std::uint16_t port = 0;  // in host order
};

inline LoopbackListener listen_on_loopback(int backlog = 8) {
  LoopbackListener out;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    ::close(fd);
    return out;
  }
  out.fd = fd;
  out.port = ntohs(at.sin_port);
  return out;
}

// A connected socket (the caller closes it), or -1.
inline int connect_to_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qm::testing
