// The daemon screen's own buttons: start, stop or restart the daemon of the
// open vault, then the daemon's refreshed state line. One action at a time: a
// second one while another start or stop runs is refused at once.
//
//   auto screen = daemon_screen_action(app.owned, "restart");   // the daemon's state line, or why not
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/daemon_screen/daemon_screen_replies.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "platform/error.h"

namespace qm::desktop {

// "start", "stop" or "restart" (exactly); stop and restart only of a daemon
// this copy started and that still runs.
qm::Result<DaemonStateLine> daemon_screen_action(daemon::Owned& owned, std::string_view action,
                                                 const LinkOptions& options = {});

}  // namespace qm::desktop
