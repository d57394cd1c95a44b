// How the local language model is being used: when it was last used, until
// when a hold keeps it loaded, and whether (and why) the daemon unloaded it.
// The status, the hold and unload routes and the code that starts or uses the
// model read and update the daemon state's record through these accessors.
//
//   bool reloaded = set_value_clear_flag(state.local_engine, unix_now_secs());
//   local_model_idle_secs(state.local_engine, unix_now_secs());   // never negative
//
// Rules: every accessor may be called from any thread at once; the flag is
// one atomic, the times are single word stores, and the last unload is
// copied in and out under its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core-lib/daemon/state/daemon_state.h"

namespace qm::daemon {

using LocalModelUse = LocalEngine;

// A use of the model at `now`: clears the daemon-unloaded flag and returns
// what it was, then stores `now` as the last use.
bool set_value_clear_flag(LocalModelUse& use, std::uint64_t now);
// The daemon unloaded the model at `at` for `reason`.
void record_local_model_unload(LocalModelUse& use, std::uint64_t at, std::string_view reason);
std::optional<UnloadNote> last_local_model_unload(const LocalModelUse& use);
bool local_model_unloaded_by_daemon(const LocalModelUse& use);
// Seconds since the last use, and seconds the hold still has; 0 when the
// clock says otherwise.
std::uint64_t local_model_idle_secs(const LocalModelUse& use, std::uint64_t now);
std::uint64_t local_model_held_secs(const LocalModelUse& use, std::uint64_t now);

}  // namespace qm::daemon
