// Commands of terminal and step sessions, engines, round permissions, books
// and letters.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList session_bodies() { return {}; }

}  // namespace qm::desktop
