// Signing in with the hosted account service by an e-mailed one-time code:
// the service's endpoint (a setting, per edition), its three requests (send
// the code, verify it, refresh the tokens), the process-wide token and
// session states, and the account screen. The refresh token rotates: every
// refresh stores the new one, and a new one that cannot be stored is kept in
// memory and reported, never dropped (the one it replaced is already spent).
// No token is ever logged.
//
//   QM_ACCOUNT_TALLYFERN_URL=https://abcdefghijklmnopqrst.example.co   (http only to 127.0.0.1)
//   QM_ACCOUNT_TALLYFERN_KEY=<the service's public client key>
//   QM_ACCOUNT_TALLYFERN_SITE=https://tallyfern.example
//
//   if (auto sent = account_send_code(state, " ada@example.com "); !sent) show(sent.error());  // "invalid-email", ...
//   if (auto in = account_verify(state, email, code); !in) show(in.error());
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/account/account_replies.h"
#include "desktop-app/account/account_store.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "desktop-app/dispatch/app_context.h"
#include "platform/error.h"

namespace qm::desktop {

// ---- The endpoint ----

struct AccountEndpoint {
  std::string base;        // origin the requests' paths follow
  std::string public_key;  // sent as `apikey`; it names the application, no secret of the person's
  std::string site;        // the edition's web site
  std::string product;     // the edition's word
};

// The editions with an account service, by number.
inline constexpr unsigned kTallyfernEdition = 6;

// The endpoint of an edition (2, 4, 5, 6) from its settings
// QM_ACCOUNT_<WORD>_URL, _KEY and _SITE, WORD the product word in capitals;
// none for other editions, or when the address is unset or not https (plain
// http only to this machine), or the key is unset.
std::optional<AccountEndpoint> account_service_endpoint(unsigned edition);

// ---- Process-wide states ----

struct AccountTokens {
  std::string access_token;
  std::optional<std::int64_t> expires_at;  // Unix seconds
};

// The signed-in account's session: a rotated sign-in not yet kept (with why),
// and the workspace the service named.
struct AccountSession {
  std::optional<StoredSignIn> unsaved;
  std::string unsaved_error;
  std::optional<std::string> workspace_id;
};

// The account's state for this run, in the application's state tables.
struct AccountState {
  GuardedState<std::optional<AccountTokens>> tokens;
  GuardedState<AccountSession> session;
  // Held through a whole refresh, so refreshes run one after another.
  std::mutex refresh_lock;
  // The longest a request to the account service may take; tests shorten it
  // on their own context's state.
  std::atomic<std::chrono::milliseconds> time_limit{std::chrono::seconds(20)};
};
AccountState& account_state(StateTables& tables);

// The failure of an operation that met one of these states damaged.
inline constexpr std::string_view kDamagedAccountState =
    "the account's state in this app is damaged; quit the app and start it again";

qm::Result<std::optional<AccountTokens>> copy_account_tokens(AccountState& state);
qm::Result<std::optional<std::string>> current_workspace_id(AccountState& state);

// Whether the token wants a refresh at `now`: none, no known expiry, or
// fewer than 300 seconds left.
bool token_due(const std::optional<AccountTokens>& tokens, std::int64_t now);

// ---- The requests ----

inline constexpr std::string_view kNoAccountText = "this app has no account to sign in to";

struct TokenReply {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::int64_t> expires_at;
};

// "invalid-email" unless the trimmed address has an "@" that is not first,
// a "." after it but not right after it, does not end in "." and holds no
// space.
bool valid_email(std::string_view trimmed);

// The text of a failed reply: `error_description`, else `msg`, else
// "HTTP <status>".
std::string account_error_text(int status, std::string_view body);

// Reads a token reply and puts its access token into the token state.
qm::Result<TokenReply> parse_token_reply(AccountState& state, const json::Value& reply, std::int64_t now);

qm::Result<void> account_send_code(AccountState& state, std::string_view email);
// Verifies the code and keeps the sign-in; the hand-over to the daemon is
// the caller's.
qm::Result<void> account_verify(AccountState& state, std::string_view email, std::string_view code);

// The kept sign-in: one not yet stored (held in memory) wins over the
// store's.
std::optional<StoredSignIn> signed_in_account(AccountState& state);

// One refresh at a time. It uses the newest kept refresh token and stores
// the new one; one that cannot be stored is held in memory, logged, and
// shown by the account screen until it is kept. Fails when the service
// refuses or answers no tokens.
qm::Result<TokenReply> refresh_account_tokens(AccountState& state, const AccountEndpoint& endpoint,
                                              const StoredSignIn& given);

// Forgets the kept sign-in, the tokens and the workspace, and logs it.
void forget_account_sign_in(AccountState& state);

// The account screen's object for the interface language `locale`.
AccountScreenReply account_screen(AccountState& state, std::string_view locale);

}  // namespace qm::desktop
