// Commands of spoken material and the system at work: the history, the
// listen window, clips, microphone checks, processing, queue, timeline.
#include "desktop-app/core/command_bodies.h"

namespace qm::desktop {

// Sorted by name. Nothing of this family is built yet.
BodyList spoken_bodies() { return {}; }

}  // namespace qm::desktop
