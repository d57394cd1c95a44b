// Ending a continuous daemon from outside: a shutdown signal (SIGINT, SIGHUP,
// SIGTERM) or the end of the desktop application that started it
// (QM_APP_PID). One thread waits for the first cause, then announces it, marks
// the state as shutting down, removes the port file while it names this
// daemon and its temporary files, gives the clean-up a short chance and ends
// the process with code 0. Ending the process ends every worker and
// connection; none is stopped one by one. The helpers that would outlive it
// are ended in the one end of the process every road takes (below).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core-lib/daemon/state/daemon_state.h"
#include "platform/processes.h"
#include "platform/signals.h"

namespace qm::daemon {

// The word that names a cause in the log line (the console-event names the
// log readers know: CTRL_C, CTRL_CLOSE, CTRL_SHUTDOWN, APP_GONE).
std::string_view shutdown_label(platform::ShutdownCause cause);
// The word the person reads in "Shutting down (…)": the signal's own name on
// this platform (SIGINT, SIGHUP, SIGTERM), or APP_GONE.
std::string_view shutdown_signal_word(platform::ShutdownCause cause);

// The desktop application named by QM_APP_PID, when it is a number naming a
// process that can be opened.
std::optional<platform::ProcessHandle> app_pid_from_env();
// Whether QM_APP_PID names a process that no longer exists: the desktop
// application that started this daemon ended before the daemon could watch it.
bool named_app_is_gone();
// A process id as QM_APP_PID writes it: an optional "+" and decimal digits
// that fit 32 bits, nothing else.
std::optional<std::uint32_t> parse_app_pid(std::string_view text);

struct ShutdownSteps {
  // Removes the daemon's own temporary files, with the port file.
  std::function<void()> remove_files;
  // Closes the vault's browser-check terminal sessions and clears what
  // ended rounds left; awaited at most `cleanup_limit`.
  std::function<void()> reap_sessions;
  std::chrono::milliseconds cleanup_limit{3000};
  std::chrono::milliseconds pause{200};
  // Ends the process; by default flushes the standard streams and _exit(0).
  std::function<void()> end_process;
  // A cause known already (the app ended before it could be watched): the
  // shutdown begins at once, for it.
  std::optional<platform::ShutdownCause> cause_now;
};

// Waits for the first cause, then shuts down as above. Returns only when
// `steps.end_process` returns (tests).
void await_shutdown_signal(std::optional<platform::ProcessHandle> app, std::shared_ptr<DaemonState> state,
                           std::uint16_t port, ShutdownSteps steps = {});

// Ends the helpers the daemon started that nothing needs any more (the
// vault's keepers no sandbox holds, awaited in full, so that none runs on
// past the daemon's exit status), flushes standard output and error and
// ends the process with code 0. Every end of the daemon's own (a signal,
// the app's end, idleness, the vault moved away, a failed run) comes here.
[[noreturn]] void end_process_now();
// The same with `code`: for a run that failed while its threads still work,
// which must not be ended under them by the static destructors of a return
// from main.
[[noreturn]] void end_process_with(int code);

}  // namespace qm::daemon
