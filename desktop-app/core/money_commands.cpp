// Commands of the household-money screens.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList money_bodies() { return {}; }

}  // namespace qm::desktop
