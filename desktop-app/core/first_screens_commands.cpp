// Commands of the first screens: first run, setup and its checks, the
// question inbox, maps, areas, week and studio.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList first_screens_bodies() { return {}; }

}  // namespace qm::desktop
