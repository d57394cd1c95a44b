// Commands of the account: sign-in, the data session, problem reports, demo
// data sets, first-run and setup-question files.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList account_bodies() { return {}; }

}  // namespace qm::desktop
