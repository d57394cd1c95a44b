// Commands of the life archive, its trails, the questions screen and the
// review views.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList life_bodies() { return {}; }

}  // namespace qm::desktop
