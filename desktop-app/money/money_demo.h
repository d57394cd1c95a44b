// Opening the made-up household: the daemon provisions it
// ("/demo/provision") and it opens in a window of its own, beside the
// person's own vault.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/setup_replies.h"
#include "desktop-app/money/money_replies.h"
#include "platform/error.h"

namespace qm::desktop {

struct PortWait {
  int more_looks = 40;  // about 20 seconds for a daemon that is still starting
  std::chrono::milliseconds pause{500};
};

// The offer of the made-up household for `placement` ("first_run" or
// "empty_home"): {question, reassurance, accept, decline, fetching,
// prominent, declinable} in the locale; "unknown placement …" otherwise.
qm::Result<MoneyDemoOffer> money_demo_offer(std::string_view placement, const std::optional<std::string>& locale);

// The daemon's reply object, or the "demo_failed" text of the locale.
qm::Result<models::DemoProvisionReply> money_demo_open(const std::optional<std::string>& locale, PortWait wait = {});

}  // namespace qm::desktop
