// The life story's pieces and the on-this-day look back, as the Quillmoor
// edition's life archive asks the daemon for them (the edition gate refuses
// them in every other build before they run).
//
//   BodyList life_bodies() { return with_life_pieces(kBodies); }
//
// Rules a caller must know: `with_life_pieces` answers one list for the whole
// process, made on the first call from the list it is given then.
#pragma once

#include <string_view>

#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop {

// The list given and the bodies of this file, as one list sorted by name.
BodyList with_life_pieces(BodyList others);

}  // namespace qm::desktop
