#include "desktop-app/daemon_link/daemon_banner.h"

#include <fmt/format.h>

#include <chrono>

#include "codec/codec.h"
#include "desktop-app/screen_kit/app_log.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kHelper = "The background helper";
constexpr std::string_view kDamaged = "poisoned lock: another task failed inside";

DaemonBanner banner(std::string_view level, std::string_view title, std::string detail, bool restart) {
  return DaemonBanner{.action = restart ? "restart" : "none",
                      .detail = std::move(detail),
                      .level = std::string(level),
                      .report = restart,
                      .reveal_log = restart,
                      .title = std::string(title)};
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

qm::Result<std::optional<DaemonBanner>> daemon_banner_for(daemon::Owned& owned, std::uint64_t now) {
  auto held = owned.banner.lock();
  if (held.damaged()) return qm::fail(std::string(kDamaged));
  if (held->answering == Answering::unknown) return std::nullopt;
  if (daemon_flag(owned)) return std::nullopt;
  // A clock that went back counts as no silence yet.
  const std::uint64_t silent = held->silent_since && now > *held->silent_since ? now - *held->silent_since : 0;
  if (daemon_paused_since(owned)) {
    return banner("stopped", "The background helper keeps stopping",
                  fmt::format("{} has stopped several times and is not restarting on its own. Nothing it had already "
                              "done is lost. Restart it, or open the log to see why.",
                              kHelper),
                  true);
  }
  if (held->answering == Answering::yes || silent < kBannerSilentSecs) return std::nullopt;
  if (held->restarting == 0) {
    return banner("warn", "The background helper stopped responding",
                  fmt::format("{} is running but has stopped answering for {}s. Restart it if this does not clear on "
                              "its own.",
                              kHelper, silent),
                  true);
  }
  return banner("info", "Restarting the background helper",
                fmt::format("{} is starting again. This takes a moment.", kHelper), false);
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
