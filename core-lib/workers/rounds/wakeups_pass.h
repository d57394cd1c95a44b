// The pass that starts rounds booked ahead of time: every wake-up whose time
// has come, and from 07:00 local time the growth rounds of maps whose rounds
// promised steps they would do themselves and that are now due.
//
//   wakeups_pass(context);   // once a minute, from the round scheduler
#pragma once

#include "core-lib/workers/rounds/round_passes.h"

namespace qm::workers::rounds {

// Promised steps wait until this time of day.
inline constexpr std::int64_t kPromisedStepsFrom = 7 * 3600;

void wakeups_pass(const PassContext& context);

}  // namespace qm::workers::rounds
