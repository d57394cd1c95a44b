#include "desktop-app/setup/demo_sets.h"

#include "codec/codec.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// Setting up the made-up month copies a whole vault: longer than a plain
// POST may take.
constexpr std::chrono::seconds kProvisionLimit{300};

}  // namespace

qm::Result<DemoOfferReply> demo_offer(std::string_view placement) {
  DemoOfferReply offer{.accept = "Show me", .decline = "No thanks"};
  if (placement == "first_run") {
    offer.question =
        "No business set up yet? I can put a made-up company's months in here \u2014 invented books, their own set, "
        "nothing of yours touched.";
    offer.declinable = true;
  } else if (placement == "empty_books") {
    offer.question =
        "No business set up yet, or just want to see how it goes? I can put a made-up company's months in here.";
    offer.reassurance = "They arrive as their own set of books, invented. Nothing of yours is touched.";
    offer.prominent = true;
  } else {
    return qm::fail("unknown placement " + std::string(placement));
  }
  return offer;
}

std::string demo_failure(std::string_view why) {
  return "Couldn't set the demo up: " + std::string(why) + " Your own books are unaffected.";
}

qm::Result<models::DemoProvisionReply> provision_demo() {
  if (!app_read_daemon_port(vault_root_dir())) return qm::fail(demo_failure("the daemon is not running yet."));
  // A refusal says why in its body ({"ok": false, "why": ...}), also under
  // an error status.
  auto reply = daemon_post_whole(models::routes::kDemoProvision, models::DemoProvisionRequest{}, kProvisionLimit);
  if (!reply) return qm::fail(demo_failure(reply.error().display() + "."));
  if (!reply->ok) return qm::fail(demo_failure(reply->why.value_or("the daemon did not say why") + "."));
  if (auto opened = open_vault_window(reply->vault.value_or("")); !opened) {
    return qm::fail(demo_failure(opened.error().display() + "."));
  }
  append_app_log("demo", "opened the made-up month in its own window");
  return std::move(*reply);
}

bool demo_household_if_present(const fs::path& vault) {
  std::error_code ec;
  return fs::exists(vault / ".pennyrook" / "demo-household", ec);
}

}  // namespace qm::desktop
