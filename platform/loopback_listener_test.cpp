#include "platform/loopback_listener.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/loopback.h"

namespace qm::platform {
namespace {

TEST(LoopbackListener, TakesConnectionsOnThePortItTells) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error().display();
  ASSERT_NE(listener->port(), 0);
  std::thread server([&] {
    const int served = listener->accept_retrying();
    ASSERT_GE(served, 0);
    char c = 0;
    EXPECT_EQ(::read(served, &c, 1), 1);
    EXPECT_EQ(::write(served, c == 'x' ? "y" : "n", 1), 1);
    ::close(served);
  });
  auto reply = loopback_exchange(listener->port(), "x", 1, std::chrono::seconds(5));
  server.join();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "y");

  // A port in use is refused with the system's error; a move keeps the socket.
  auto again = listen_loopback({.port = listener->port()});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_error(), EADDRINUSE);
  LoopbackListener moved = std::move(*listener);
  EXPECT_GE(moved.fd(), 0);
  EXPECT_EQ(listener->fd(), -1);
}

TEST(LoopbackListener, NonBlockingAndShutDownEndTheWait) {
  auto quiet = listen_loopback({.nonblocking = true});
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->accept(), -1);
  EXPECT_EQ(errno, EAGAIN);

  auto blocking = listen_loopback();
  ASSERT_TRUE(blocking);
  std::thread waiter([&] { EXPECT_EQ(blocking->accept(), -1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  blocking->shut_down();
  waiter.join();
}

}  // namespace
}  // namespace qm::platform
