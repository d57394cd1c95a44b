#include "desktop-app/daemon_link/daemon_banner.h"

#include <fmt/format.h>

#include <chrono>

#include "codec/codec.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kDamaged = "poisoned lock: another task failed inside";

// A banner of the shell's texts `banner_helper_<name>_title` and `_detail`.
// Restart and the log and report buttons go together, except where a
// restart cannot help.
DaemonBanner banner(std::string_view level, std::string_view name, const decisions::TextLocale& locale,
                    std::vector<decisions::Placeholder> values, bool restart, bool help) {
  const std::string key = fmt::format("banner_helper_{}_", name);
  return DaemonBanner{.action = restart ? "restart" : "none",
                      .detail = ui_text("shell", key + "detail", locale, values),
                      .level = std::string(level),
                      .report = help,
                      .reveal_log = help,
                      .title = ui_text("shell", key + "title", locale)};
}

}  // namespace

void banner_state_set(daemon::Owned& owned, std::uint8_t restarting) {
  auto held = owned.banner.lock();
  if (held.damaged()) return;
  held->restarting = restarting != 0 ? 1 : 0;
}

void banner_state_observe(daemon::Owned& owned, bool answered, std::uint64_t now) {
  auto held = owned.banner.lock();
  if (held.damaged()) return;
  held->answering = answered ? Answering::yes : Answering::no;
  if (answered) {
    held->silent_since.reset();
  } else if (!held->silent_since) {
    held->silent_since = now;
  }
}

qm::Result<std::optional<DaemonBanner>> daemon_banner_for(daemon::Owned& owned, std::uint64_t now,
                                                          const decisions::TextLocale& locale) {
  auto held = owned.banner.lock();
  if (held.damaged()) return qm::fail(std::string(kDamaged));
  if (held->answering == Answering::unknown) return std::nullopt;
  if (daemon_flag(owned)) return std::nullopt;
  // A clock that went back counts as no silence yet.
  const std::uint64_t silent = held->silent_since && now > *held->silent_since ? now - *held->silent_since : 0;
  const bool away = held->answering != Answering::yes && silent >= kBannerSilentSecs;
  // With no program to start, nothing runs and no restart can help: the
  // banner says what is wrong, not that a helper runs and keeps stopping.
  if (away && !find_daemon_exe()) return banner("stopped", "missing", locale, {}, false, true);
  if (daemon_paused_since(owned)) return banner("stopped", "keeps_stopping", locale, {}, true, true);
  if (!away) return std::nullopt;
  if (held->restarting == 0) {
    return banner("warn", "silent", locale, {{"seconds", std::to_string(silent)}}, true, true);
  }
  return banner("info", "restarting", locale, {}, false, false);
}

qm::Result<std::optional<DaemonBanner>> daemon_banner_for(daemon::Owned& owned, std::uint64_t now) {
  return daemon_banner_for(owned, now, decisions::shown_in_page(decisions::locale_chain("en")));
}

qm::Result<void> daemon_banner_restart(daemon::Owned& owned, std::uint64_t now, const LinkOptions& options) {
  auto guard = try_start_lock(owned);
  if (!guard.owns_lock()) return qm::fail(std::string("the helper is already being restarted"));
  // A recorded start failure, or a pause after repeated ones: the watchdog
  // counts its restarts from nothing again.
  if (daemon_last_start_error(owned) || daemon_paused_since(owned)) clear_daemon_restarts(owned);
  banner_state_set(owned, 1);
  if (daemon_is_ours(owned)) stop_owned_daemon(owned, options.timing);
  set_daemon_flag(owned, false);
  record_daemon_restart(owned, now);
  auto facts = ensure_daemon(owned, options);
  banner_state_set(owned, 0);
  append_app_log("daemon", std::string("restarted from the banner: ") + (facts ? "ok" : "failed"));
  if (!facts) return qm::fail(facts.error());
  // The daemon that came up answered: the banner goes now, not at the
  // watchdog's next look, which would count the silence on meanwhile.
  banner_state_observe(owned, true, now);
  return {};
}

}  // namespace qm::desktop
