#include "desktop-app/account/data_session.h"

#include <mutex>
#include <thread>

#include "codec/json_reader.h"
#include "base/log_rate.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/port_owner.h"

namespace qm::desktop {

namespace {

// The access token goes only to a daemon of this user: a port file could
// name a port another user of this machine listens on.
bool daemon_is_this_users() {
  auto port = app_read_daemon_port(vault_root_dir());
  return port && platform::loopback_port_owner(*port).has_value();
}

void hand_over(AccountState& account, LastHandedState& last, const AccountTokens& tokens) {
  auto workspace = current_workspace_id(account);
  if (!workspace) {
    append_app_log("account", "data session: " + workspace.error().display());
    return;
  }
  if (!daemon_is_this_users()) {
    append_app_log("account",
                   "data session: the daemon's port is not held by this user's daemon; nothing was handed over");
    return;
  }
  auto posted = daemon_post(models::routes::kDataSession, data_session_body(tokens, *workspace));
  if (!posted) {
    append_app_log("account", "data session: the daemon did not take it: " + posted.error().display());
    return;
  }
  {
    auto held = last.lock();
    held->any = true;
    held->workspace = *workspace;
  }
  const std::string line = "handed the session to the daemon";
  if (base::should_log_again("data-session", line)) append_app_log("account", line);
}

}  // namespace

std::string iso_utc_of(std::int64_t secs) { return utc_stamp_of(unix_secs_of(secs)); }

models::DataSessionBody data_session_body(const AccountTokens& tokens, const std::optional<std::string>& workspace) {
  models::DataSessionBody body{.access_token = tokens.access_token, .workspace_id = workspace};
  if (tokens.expires_at) body.expires_at = iso_utc_of(*tokens.expires_at);
  return body;
}

SessionStep decide_session_step(const models::DataSessionReply& daemon_state, bool signed_in, bool token_is_due,
                                bool workspace_unchanged) {
  const bool has_session = daemon_state.has_session;
  if (!daemon_state.reads_company_db) return SessionStep::nothing;
  if (!signed_in) return has_session ? SessionStep::tell_signed_out : SessionStep::nothing;
  if (daemon_state.wants_refresh || token_is_due) return SessionStep::refresh_then_hand;
  if (has_session && workspace_unchanged) return SessionStep::nothing;
  return SessionStep::hand_as_is;
}

void hand_data_session_to_daemon(AccountState& account, LastHandedState& last) {
  // A reply that is not the daemon's record (an older daemon's) hands
  // nothing over.
  auto state = daemon_get(models::routes::kLwfDataSessionView);
  if (!state) return;
  const std::optional<StoredSignIn> stored = signed_in_account(account);
  auto tokens = copy_account_tokens(account);
  auto workspace = current_workspace_id(account);
  if (!tokens || !workspace) {
    append_app_log("account", "data session: " + std::string(kDamagedAccountState));
    return;
  }
  bool unchanged;
  {
    auto held = last.lock();
    // Before any hand-over the last workspace is none.
    unchanged = held->workspace == *workspace;
  }
  const auto step = decide_session_step(*state, stored.has_value(), token_due(*tokens, unix_now_secs()), unchanged);
  switch (step) {
    case SessionStep::nothing:
      return;
    case SessionStep::tell_signed_out: {
      if (daemon_is_this_users())
        (void)daemon_post(models::routes::kDataSession, models::DataSessionBody{.signed_out = true});
      return;
    }
    case SessionStep::refresh_then_hand: {
      auto endpoint = account_service_endpoint(kTallyfernEdition);
      if (!endpoint) return;
      auto fresh = refresh_account_tokens(account, *endpoint, *stored);
      if (!fresh) {
        append_app_log("account", "data session: could not refresh the token: " + fresh.error().display());
        return;
      }
      hand_over(account, last, {fresh->access_token, fresh->expires_at});
      return;
    }
    case SessionStep::hand_as_is:
      hand_over(account, last, **tokens);
      return;
  }
}

void forget_last_handed_workspace(LastHandedState& last) {
  auto held = last.lock();
  *held = LastHanded{};
}

namespace {
struct KeeperStarted {
  std::once_flag flag;
};
}  // namespace

void start_data_session_keeper(StateTables& tables) {
  std::call_once(tables.get<KeeperStarted>().flag, [&tables] {
    if (!account_service_endpoint(kTallyfernEdition)) return;
    std::thread([account = tables.shared<AccountState>(), last = tables.shared<LastHandedState>()] {
      for (;;) {
        hand_data_session_to_daemon(*account, *last);
        std::this_thread::sleep_for(kDataSessionPause);
      }
    }).detach();
  });
}

}  // namespace qm::desktop
