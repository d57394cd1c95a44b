// The banner above every screen that tells the person the daemon ("the
// background helper") stopped answering, is being restarted, or keeps
// stopping; and the banner's restart button. The watchdog keeps the banner
// state current (banner_state_observe, banner_state_set); the page asks for
// the banner every five seconds and draws what it gets.
//
//   banner_state_observe(owned, answered, unix_now_secs());   // a watchdog round
//   auto banner = daemon_banner_for(owned, unix_now_secs());  // null or the banner
//
// Time is given by the caller (seconds since 1970), so tests run the timers
// on a clock of their own. The banner state is the daemon record's (Owned),
// behind one lock; a lock damaged by a holder that stopped part-way fails
// the banner command and is left alone by the setters.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "codec/json_value.h"
#include "decisions/language.h"
#include "desktop-app/daemon_link/daemon_link_replies.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace qm::desktop {

// Marks a restart under way (1) or over (0).
void banner_state_set(daemon::Owned& owned, std::uint8_t restarting);
// One watchdog probe: an answer clears the silence, a miss starts it unless
// it already runs.
void banner_state_observe(daemon::Owned& owned, bool answered, std::uint64_t now);

inline constexpr std::uint64_t kBannerSilentSecs = 10;

// None when no banner is due, else the banner in the texts of `locale`
// (English without one); fails only on a damaged banner lock. A daemon away
// with no program to start is told as missing, before any other banner.
qm::Result<std::optional<DaemonBanner>> daemon_banner_for(daemon::Owned& owned, std::uint64_t now,
                                                          const decisions::TextLocale& locale);
qm::Result<std::optional<DaemonBanner>> daemon_banner_for(daemon::Owned& owned, std::uint64_t now);

// The restart button: stops the daemon this copy holds, lifts a pause of the
// automatic restarts, and finds, adopts or starts the daemon again; null, or
// "the helper is already being restarted" while another start or stop runs,
// or the start's error text.
qm::Result<void> daemon_banner_restart(daemon::Owned& owned, std::uint64_t now, const LinkOptions& options = {});

}  // namespace qm::desktop
