// A TCP socket listening on this machine's loopback address, 127.0.0.1: what
// the stand-ins and the test servers serve on. The daemon's own HTTP server
// has an acceptor of its own.
//
//   auto listener = platform::listen_loopback({.port = 0, .backlog = 16});
//   if (!listener) return report(listener.error());
//   announce(listener->port());
//   for (int fd; (fd = listener->accept_retrying()) >= 0;) serve(fd);
#pragma once

#include <cstdint>

#include "platform/error.h"

namespace qm::platform {

struct LoopbackOptions {
  std::uint16_t port = 0;  // 0: a free port the kernel picks
  int backlog = 16;
  bool reuse_address = false;  // SO_REUSEADDR: a port in TIME_WAIT can be bound again
  bool nonblocking = false;    // accept() returns at once when no connection waits
};

// The listening socket; closed when the object goes.
class LoopbackListener {
 public:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  ~LoopbackListener();

  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

  // The next connection, close-on-exec; -1 with errno set when accept fails
  // (EINTR when a signal came, EAGAIN on a non-blocking listener).
  int accept() const;
  // The same, passing over interrupted waits and connections dropped before
  // they were taken.
  int accept_retrying() const;
  // Ends a wait in accept() on another thread (it then fails).
  void shut_down() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Binds 127.0.0.1 at `options.port` and listens. Fails with the operating
// system's error (Error::os_error() holds errno).
Result<LoopbackListener> listen_loopback(const LoopbackOptions& options = {});

// A loopback port that was free a moment ago, for a program a test starts
// with a port of its own; 0 where none could be had.
std::uint16_t free_loopback_port();

}  // namespace qm::platform
