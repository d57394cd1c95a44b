// Commands of the native shell: windows, single copy, the tray, the daemon
// watchdog, self-update.
#include "desktop-app/core/command_bodies.h"
#include "desktop-app/core/running_sessions.h"

namespace qm::desktop {

namespace {

// The sessions screen: what of the agents runs now, and why it may be stuck.
CommandResult sessions_screen(CommandInput&) { return running_sessions_list(); }

// Sorted by name.
constexpr NamedBody kBodies[] = {
    {"sessions_screen", sessions_screen},
};

}  // namespace

BodyList native_shell_bodies() { return kBodies; }

}  // namespace qm::desktop
