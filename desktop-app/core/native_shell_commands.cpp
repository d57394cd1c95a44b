// Commands of the native shell: windows, single copy, the tray, the daemon
// watchdog, self-update.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList native_shell_bodies() { return {}; }

}  // namespace qm::desktop
