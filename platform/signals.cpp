#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace qm::platform {
namespace {

sigset_t shutdown_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void block_shutdown_signals() {
  const sigset_t set = shutdown_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

void unblock_shutdown_signals() {
  const sigset_t set = shutdown_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

Result<ShutdownCause> wait_for_shutdown(const ProcessHandle* app) {
  const sigset_t set = shutdown_set();
  const int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (sfd < 0) return fail(Error::from_errno(errno).context("cannot receive the shutdown signals"));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{sfd};
  bool watch_app = app != nullptr;
  for (;;) {
    pollfd fds[2] = {{sfd, POLLIN, 0}, {watch_app ? app->fd() : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno).context("cannot wait for the shutdown signals"));
    }
    if (fds[1].revents & POLLIN) return ShutdownCause::app_gone;
    if (fds[1].revents & (POLLERR | POLLNVAL | POLLHUP)) watch_app = false;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      const ssize_t got = ::read(sfd, &info, sizeof info);
      if (got != static_cast<ssize_t>(sizeof info)) continue;
      switch (info.ssi_signo) {
        case SIGINT: return ShutdownCause::interrupt;
        case SIGHUP: return ShutdownCause::hangup;
        case SIGTERM: return ShutdownCause::terminate;
        default: continue;
      }
    }
  }
}

}  // namespace qm::platform
