// Commands of the page's shared state: consent, acceptance records, review
// media tokens.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList page_bodies() { return {}; }

}  // namespace qm::desktop
