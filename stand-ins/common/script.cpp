#include "stand-ins/common/script.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace qm::standin {

void hold_until_closed(int fd) {
  char sink[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace qm::standin
