#include "platform/port_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>


namespace qm::platform {
namespace {

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener(int family, const char* address) {
    fd = ::socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      ::inet_pton(AF_INET, address, &a->sin_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, address, &a->sin6_addr);
      len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0) return;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  ~Listener() { ::close(fd); }
};

TEST(PortOwner, FindsTheOwnerOfAListeningLoopbackPort) {
  Listener v4(AF_INET, "127.0.0.1");
  ASSERT_NE(v4.port, 0);
  EXPECT_EQ(loopback_port_owner(v4.port), ::getpid());
  Listener v6(AF_INET6, "::1");
  if (v6.port != 0) {
    EXPECT_EQ(loopback_port_owner(v6.port), ::getpid());
  }

  // A connected socket on the port is not a listener.
  std::uint16_t closed = v4.port;
  ::close(v4.fd);
  v4.fd = -1;
  EXPECT_FALSE(loopback_port_owner(closed));
}

}  // namespace
}  // namespace qm::platform
