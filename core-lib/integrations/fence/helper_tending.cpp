#include "core-lib/integrations/fence/helper_tending.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/proc_files.h"

namespace qm::agents {

namespace fs = std::filesystem;

std::optional<fs::path> HelperProgram::get() const {
  {
    std::lock_guard hold(lock_);
    if (set_) return program_;
  }
  return platform::find_program_beside_exe(name_);
}

void HelperProgram::set(std::optional<fs::path> program) {
  std::lock_guard hold(lock_);
  set_ = program.has_value() || none_ == None::stays;
  program_ = std::move(program);
}

fs::path real_path_of(const fs::path& path) {
  if (auto real = platform::resolved_path(path)) return *real;
  return path.lexically_normal();
}

bool process_stopped(pid_t pid) {
  const auto stat = platform::read_proc_stat(pid);
  return stat && (stat->state == 'T' || stat->state == 't');
}

bool process_ended(const platform::Fd& pidfd) {
  pollfd fd{pidfd.get(), POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0;
}

bool helper_ended(const TendedHelper& t) {
  if (t.pidfd) return process_ended(t.pidfd);
  return ::kill(t.pid, 0) != 0 && errno == ESRCH;
}

void signal_helper(const TendedHelper& t, int signal) {
  if (t.pidfd)
    (void)::syscall(SYS_pidfd_send_signal, t.pidfd.get(), signal, nullptr, 0);
  else
    ::kill(t.pid, signal);
}

void tend_stops(TendedHelper& t, const StopMending& mending) {
  if (!process_stopped(t.pid)) {
    if (t.stopped) {
      t.stopped = false;
      mending.going_on();
    }
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(t.stops, [&](auto at) { return now - at > kStopsWhile; });
  t.stops.push_back(now);
  if (static_cast<int>(t.stops.size()) > kStopsAllowed) {
    mending.too_often(t.stops.size());
    signal_helper(t, SIGKILL);
    return;
  }
  if (!t.stopped) mending.first_stop();
  t.stopped = true;
  mending.stopped();
  signal_helper(t, SIGCONT);
}

}  // namespace qm::agents
