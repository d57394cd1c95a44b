#include "desktop-app/money/money_demo.h"

#include <thread>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/setup/demo_sets.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/windows/vault_windows.h"
#include "desktop-app/daemon_link/watchdog.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

// Setting a household up copies its data set; it can take minutes.
constexpr std::chrono::minutes kHouseholdProvisionLimit{5};

std::string without_final_stop(std::string text) {
  if (text.ends_with('.')) text.pop_back();
  return text;
}

}  // namespace

qm::Result<MoneyDemoOffer> money_demo_offer(std::string_view placement, const std::optional<std::string>& locale) {
  const bool first_run = placement == "first_run";
  if (!first_run && placement != "empty_home") return qm::fail("unknown placement " + std::string(placement));
  const decisions::TextLocale words = load_ui_words(locale);
  const auto text = [&](std::string_view key) { return ui_text("money", key, words); };
  MoneyDemoOffer offer;
  // The first run offers it in a line beside its own step; the empty money
  // home offers it as the way in, so there it cannot be declined.
  offer.question = text(first_run ? "demo_offer_compact" : "demo_offer_question");
  if (!first_run) offer.reassurance = text("demo_offer_reassurance");
  offer.accept = text("demo_offer_accept");
  offer.decline = text("demo_offer_decline");
  offer.fetching = text("demo_fetching");
  offer.prominent = false;
  offer.declinable = first_run;
  return offer;
}

qm::Result<models::DemoProvisionReply> money_demo_open(const std::optional<std::string>& locale, PortWait wait) {
  const decisions::TextLocale words = load_ui_words(locale);
  const auto failed = [&](std::string why) { return qm::fail(*demo_failed_text(why, words)); };
  auto port = app_read_daemon_port(vault_root_dir());
  for (int look = 0; !port && look < wait.more_looks; ++look) {
    std::this_thread::sleep_for(wait.pause);
    port = app_read_daemon_port(vault_root_dir());
  }
  if (!port) return failed("the background helper is not running yet");
  auto sent = daemon_post_for_text(models::routes::kDemoProvision, models::DemoProvisionRequest{}, *port,
                                   kHouseholdProvisionLimit);
  // The daemon answers 502 when the household's data set could not be
  // fetched: the person is told it needs the internet, not a status code.
  if (!sent && sent.error().display().ends_with(": status code 502"))
    return failed(ui_text("money", "demo_needs_internet", words));
  if (!sent) return failed(sent.error().display());
  auto reply = codec::read_from_text<models::DemoProvisionReply>(*sent);
  if (!reply) return failed("unreadable reply: " + reply.error().display());
  if (!reply->ok)
    return failed(reply->why ? without_final_stop(*reply->why) : std::string("the helper did not say why"));
  const std::string folder = reply->vault.value_or("");
  if (folder.empty() || !watchdog::is_demo_household(folder)) {
    return failed("the folder it named is not the made-up household");
  }
  if (auto opened = open_vault_window(folder); !opened) return failed(without_final_stop(opened.error().display()));
  append_app_log("demo", "opened the made-up household in its own window");
  return *reply;
}

}  // namespace qm::desktop
