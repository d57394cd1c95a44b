// POST /verify/transcribe: the onboarding transcription check
// (verify/transcription_check.h) run on the daemon's runtime, its outcome
// recorded and answered as the check's record.
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// The rows of this family of routes.
std::span<const RouteRow> transcription_check_routes();

}  // namespace qm::daemon
