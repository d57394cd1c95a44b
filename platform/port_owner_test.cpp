#include "platform/port_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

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

// A connection to a listener of this process: the client's socket and the
// accepted one.
struct Connection {
  int client = -1;
  int accepted = -1;
  Connection(const Listener& l, int family) {
    client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect_to(client, l);
    accepted = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  static bool connect_to(int fd, const Listener& l) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
  }
  ~Connection() {
    if (client >= 0) ::close(client);
    if (accepted >= 0) ::close(accepted);
  }
};

TEST(PeerUid, BothEndsOfALoopbackConnectionNameThisUser) {
  Listener v4(AF_INET, "127.0.0.1");
  ASSERT_NE(v4.port, 0);
  Connection c(v4, AF_INET);
  ASSERT_GE(c.accepted, 0);
  for (int fd : {c.accepted, c.client}) {
    EXPECT_EQ(tcp_peer_uid(fd), ::geteuid());
    EXPECT_EQ(detail::tcp_peer_uid_from_tables(fd), ::geteuid());
    EXPECT_TRUE(tcp_peer_is_this_user(fd));
  }
  Listener v6(AF_INET6, "::1");
  if (v6.port != 0) {
    Connection c6(v6, AF_INET6);
    ASSERT_GE(c6.accepted, 0);
    EXPECT_EQ(tcp_peer_uid(c6.accepted), ::geteuid());
    EXPECT_EQ(detail::tcp_peer_uid_from_tables(c6.accepted), ::geteuid());
  }
  // A listening socket has no other end.
  EXPECT_FALSE(tcp_peer_uid(v4.fd));
}

TEST(PeerUid, AClientThatHasClosedItsSocketTellsNoOwner) {
  Listener v4(AF_INET, "127.0.0.1");
  ASSERT_NE(v4.port, 0);
  Connection c(v4, AF_INET);
  ASSERT_GE(c.accepted, 0);
  ::close(c.client);
  c.client = -1;
  // The kernel keeps the closed end waiting for a while, owned by nobody.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (tcp_peer_uid(c.accepted) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(tcp_peer_uid(c.accepted));
  EXPECT_FALSE(detail::tcp_peer_uid_from_tables(c.accepted));
  EXPECT_FALSE(tcp_peer_is_this_user(c.accepted));
}

TEST(PeerUid, AConnectionFromAnotherUserNamesThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  constexpr uid_t kNobody = 65534;
  Listener v4(AF_INET, "127.0.0.1");
  ASSERT_NE(v4.port, 0);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls here: the test process has threads.
    ::close(ready[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !Connection::connect_to(fd, v4)) ::_exit(3);
    char c = 0;
    (void)::write(ready[1], "x", 1);
    (void)::read(fd, &c, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  const int accepted = ::accept4(v4.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(tcp_peer_uid(accepted), kNobody);
  EXPECT_EQ(detail::tcp_peer_uid_from_tables(accepted), kNobody);
  EXPECT_FALSE(tcp_peer_is_this_user(accepted));
  ::close(accepted);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace qm::platform
