// The nightly bills round: decides whether tonight's money round only looks
// at the bills or acts on them, starts it at most once a local date, and
// records the check once the round has started.
//
//   bills_check_pass(context, today);   // during the schedule hour
#pragma once

#include <cstdint>

#include "core-lib/workers/rounds/round_passes.h"

namespace qm::workers::rounds {

// `today`: days since 1970-01-01, local.
void bills_check_pass(const PassContext& context, std::int64_t today);

}  // namespace qm::workers::rounds
