#include "desktop-app/daemon_screen/daemon_actions.h"

#include "desktop-app/daemon_screen/processing_screen.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kDaemonNotOurs = "this app did not start the daemon that is running, so it cannot stop it";

}  // namespace

qm::Result<DaemonStateLine> daemon_screen_action(daemon::Owned& owned, std::string_view action,
                                                 const LinkOptions& options) {
  auto guard = try_start_lock(owned);
  if (!guard.owns_lock()) return qm::fail(std::string("the daemon is already being started or stopped"));
  const bool ours = owned_daemon_pid(owned).running;
  if (action == "stop") {
    if (!ours) return qm::fail(std::string(kDaemonNotOurs));
    // Held stopped, so that the watchdog leaves it stopped.
    set_daemon_flag(owned, true);
    stop_owned_daemon(owned, options.timing);
  } else if (action == "restart") {
    if (!ours) return qm::fail(std::string(kDaemonNotOurs));
    set_daemon_flag(owned, true);
    stop_owned_daemon(owned, options.timing);
    set_daemon_flag(owned, false);
    record_daemon_restart(owned, unix_now_secs());
    if (auto facts = ensure_daemon(owned, options); !facts) return qm::fail(facts.error());
  } else if (action == "start") {
    set_daemon_flag(owned, false);
    if (auto facts = ensure_daemon(owned, options); !facts) return qm::fail(facts.error());
  } else {
    return qm::fail("unknown daemon action " + std::string(action));
  }
  return daemon_state_line(read_processing_daemon(owned));
}

}  // namespace qm::desktop
