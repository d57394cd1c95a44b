// Handing the signed-in person's data session to the vault's daemon: the
// daemon reads the hosted company register with the account's access token,
// and the desktop, which holds the sign-in, hands it over on
// "/lwf/data-session" when the daemon wants one, refreshing the token only
// when it is due, and tells the daemon when the person signed out. The token
// goes only to a daemon port that a process of this user listens on.
//
//   hand_data_session_to_daemon(account_state(app.tables), app.tables.get<LastHandedState>());   // logged or silent
//   start_data_session_keeper(app.tables);   // the primary copy: now, then 30 s after each run
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/json_value.h"
#include "desktop-app/account/account_signin.h"
#include "core/models/account_replies.h"
#include "core/models/data_session_body.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/guarded_state.h"

namespace qm::desktop {

// "2026-01-01T00:00:00Z".
std::string iso_utc_of(std::int64_t secs);

// The body of a hand-over.
models::DataSessionBody data_session_body(const AccountTokens& tokens, const std::optional<std::string>& workspace);

// What one run decides from the daemon's reply and the sign-in.
enum class SessionStep { nothing, tell_signed_out, refresh_then_hand, hand_as_is };
SessionStep decide_session_step(const models::DataSessionReply& daemon_state, bool signed_in, bool token_is_due,
                                bool workspace_unchanged);

// The last hand-over the daemon took this run, in the application's state
// tables.
struct LastHanded {
  bool any = false;  // a hand-over was taken at all
  std::optional<std::string> workspace;
};
struct LastHandedState : GuardedState<LastHanded> {};

void hand_data_session_to_daemon(AccountState& account, LastHandedState& last);

// The last workspace the daemon took, for tests.
void forget_last_handed_workspace(LastHandedState& last);

inline constexpr std::chrono::seconds kDataSessionPause{30};
// Starts the keeper thread once for the tables; the thread keeps the records
// it uses alive.
void start_data_session_keeper(StateTables& tables);

}  // namespace qm::desktop
