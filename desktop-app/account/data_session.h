// Handing the signed-in person's data session to the vault's daemon: the
// daemon reads the hosted company register with the account's access token,
// and the desktop, which holds the sign-in, hands it over on
// "/lwf/data-session" when the daemon wants one, refreshing the token only
// when it is due, and tells the daemon when the person signed out. The token
// goes only to a daemon port that a process of this user listens on.
//
//   hand_data_session_to_daemon();   // every outcome is logged or silent
//   start_data_session_keeper();     // the primary copy: now, then 30 s after each run
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core-lib/codec/json_value.h"
#include "desktop-app/account/account_signin.h"
#include "core/models/data_session_body.h"

namespace qm::desktop {

// "2026-01-01T00:00:00Z".
std::string iso_utc_of(std::int64_t secs);

// The body of a hand-over.
models::DataSessionBody data_session_body(const AccountTokens& tokens, const std::optional<std::string>& workspace);

// What one run decides from the daemon's reply and the sign-in.
enum class SessionStep { nothing, tell_signed_out, refresh_then_hand, hand_as_is };
SessionStep decide_session_step(const json::Value& daemon_state, bool signed_in, bool token_is_due,
                                bool workspace_unchanged);

void hand_data_session_to_daemon();

// The last workspace the daemon took, for tests.
void forget_last_handed_workspace();

inline constexpr std::chrono::seconds kDataSessionPause{30};
// Starts the keeper thread once per process.
void start_data_session_keeper();

}  // namespace qm::desktop
