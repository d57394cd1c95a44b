// Commands of the daemon link: start, adopt and restart the daemon, its
// banner, the vault's settings, speech and local models, plug-ins.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList daemon_link_bodies() { return {}; }

}  // namespace qm::desktop
