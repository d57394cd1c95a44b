#include "core-lib/daemon/shutdown.h"

#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core-lib/daemon/port_file.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "platform/system.h"

namespace qm::daemon {
namespace {
constexpr std::string_view kCliTarget = "quillmoor::cli";
}

std::string_view shutdown_label(platform::ShutdownCause cause) {
  switch (cause) {
    case platform::ShutdownCause::interrupt:
      return "CTRL_C";
    case platform::ShutdownCause::hangup:
      return "CTRL_CLOSE";
    case platform::ShutdownCause::terminate:
      return "CTRL_SHUTDOWN";
    case platform::ShutdownCause::app_gone:
      return "APP_GONE";
  }
  return "CTRL_C";
}

std::string_view shutdown_signal_word(platform::ShutdownCause cause) {
  switch (cause) {
    case platform::ShutdownCause::interrupt:
      return "SIGINT";
    case platform::ShutdownCause::hangup:
      return "SIGHUP";
    case platform::ShutdownCause::terminate:
      return "SIGTERM";
    case platform::ShutdownCause::app_gone:
      return "APP_GONE";
  }
  return "SIGINT";
}

std::optional<std::uint32_t> parse_app_pid(std::string_view text) {
  // An optional "+", then decimal digits only: no space, no minus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return pid;
}

std::optional<platform::ProcessHandle> app_pid_from_env() {
  const char* raw = std::getenv("QM_APP_PID");
  if (raw == nullptr) return std::nullopt;
  const std::optional<std::uint32_t> pid = parse_app_pid(raw);
  if (!pid || *pid == 0) return std::nullopt;
  auto handle = platform::ProcessHandle::open(*pid);
  if (!handle) return std::nullopt;
  return std::move(*handle);
}

bool named_app_is_gone() {
  const char* raw = std::getenv("QM_APP_PID");
  if (raw == nullptr) return false;
  const std::optional<std::uint32_t> pid = parse_app_pid(raw);
  if (!pid || *pid == 0) return false;
  auto handle = platform::ProcessHandle::open(*pid);
  if (handle) return false;
  const Error& why = handle.error();
  return why.os_error() == ESRCH || (why.cause() && why.cause()->os_error() == ESRCH);
}

void end_process_now() { end_process_with(0); }

void end_process_with(int code) {
  // Every road by which the daemon ends on its own comes here, so the
  // helpers nothing needs any more end on each of them, before the exit
  // status is known. Once only: a second road that arrives meanwhile waits
  // for the first one's helpers, then ends the process as well.
  static std::once_flag helpers_ended;
  std::call_once(helpers_ended, [] {
    try {
      agents::end_vault_keepers_no_sandbox_holds();
    } catch (...) {
      // The process ends all the same.
    }
  });
  // Writers still at work (a rollup backlog, an index of notes) are not
  // waited for; what they had begun to write goes with them.
  (void)base::remove_temp_files_in_flight();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

void await_shutdown_signal(std::optional<platform::ProcessHandle> app, std::shared_ptr<DaemonState> state,
                           std::uint16_t port, ShutdownSteps steps) {
  // When the signals cannot be received at all, the interrupt counts as
  // having arrived: a daemon nothing can stop must not keep running.
  const platform::ShutdownCause cause =
      steps.cause_now ? *steps.cause_now
                      : platform::wait_for_shutdown(app ? &*app : nullptr).value_or(platform::ShutdownCause::interrupt);
  const std::string_view label = shutdown_label(cause);

  log::mark(kCliTarget, "[DAEMON_SHUTDOWN] pid={} signal={} graceful=true", platform::current_process_id(), label);
  fmt::print(stderr, "\nShutting down ({})...\n", shutdown_signal_word(cause));
  std::fflush(stderr);
  state->shutting_down.store(true);
  remove_daemon_port_file(port);
  if (steps.remove_files) steps.remove_files();

  if (steps.reap_sessions) {
    // A clean-up still running after the limit is left behind.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([reap = std::move(steps.reap_sessions), done] {
      try {
        reap();
      } catch (...) {
        // Its failure makes no difference to the shutdown.
      }
      done->set_value();
    }).detach();
    finished.wait_for(steps.cleanup_limit);
  }
  std::this_thread::sleep_for(steps.pause);
  if (steps.end_process)
    steps.end_process();
  else
    end_process_now();
}

}  // namespace qm::daemon
