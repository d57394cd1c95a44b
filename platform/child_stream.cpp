#include "platform/child_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qm::platform {

Result<StreamedRun> run_streamed(SpawnOptions options, std::chrono::milliseconds time_limit,
                                 const std::function<bool(std::string_view)>& on_out, std::size_t most_err_bytes) {
  using SteadyClock = std::chrono::steady_clock;
  options.in = Stdio::null;
  options.out = Stdio::pipe;
  options.err = Stdio::pipe;
  auto child = Child::spawn(options);
  if (!child) return fail(child.error());
  StreamedRun run;
  const auto deadline = SteadyClock::now() + time_limit;
  char piece[65536];
  Fd& out = child->stdout_pipe();
  Fd& err = child->stderr_pipe();
  while (out || err) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd fds[2];
    Fd* owners[2];
    nfds_t count = 0;
    for (Fd* fd : {&out, &err}) {
      if (!*fd) continue;
      fds[count] = {fd->get(), POLLIN, 0};
      owners[count++] = fd;
    }
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left + 1, 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t i = 0; i < count && !run.stopped; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, piece, sizeof piece);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        owners[i]->reset();
        continue;
      }
      if (n < 0) continue;
      const std::string_view bytes(piece, static_cast<std::size_t>(n));
      if (owners[i] == &err) {
        if (run.err.size() < most_err_bytes) run.err.append(bytes.substr(0, most_err_bytes - run.err.size()));
      } else if (!on_out(bytes)) {
        run.stopped = true;
      }
    }
    if (run.stopped) break;
  }
  if (run.timed_out || run.stopped) {
    run.status = child->kill_and_wait();
    return run;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (auto status = child->wait_for(std::max(left, std::chrono::milliseconds(0)))) {
    run.status = *status;
  } else {
    run.timed_out = true;
    run.status = child->kill_and_wait();
  }
  return run;
}

}  // namespace qm::platform
