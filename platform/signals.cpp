#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/random.h>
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

bool coin_toss() {
  unsigned char bit = 0;
  if (::getrandom(&bit, 1, GRND_NONBLOCK) != 1) return true;
  return (bit & 1) != 0;
}

}  // namespace

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void block_shutdown_signals() {
  const sigset_t set = shutdown_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ignore_write_signals();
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
    // Readable (or hung up, once reaped): the process has ended. An error on
    // the handle is no end of the application: it is only no longer watched.
    const bool app_gone = (fds[1].revents & (POLLIN | POLLHUP)) != 0;
    if (!app_gone && (fds[1].revents & (POLLERR | POLLNVAL))) watch_app = false;
    // Neither source has priority: when both are ready, chance decides.
    if (app_gone && (!(fds[0].revents & POLLIN) || coin_toss())) return ShutdownCause::app_gone;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      const ssize_t got = ::read(sfd, &info, sizeof info);
      if (got != static_cast<ssize_t>(sizeof info)) continue;
      switch (info.ssi_signo) {
        case SIGINT:
          return ShutdownCause::interrupt;
        case SIGHUP:
          return ShutdownCause::hangup;
        case SIGTERM:
          return ShutdownCause::terminate;
        default:
          continue;
      }
    }
  }
}

}  // namespace qm::platform
