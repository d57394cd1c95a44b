#include "desktop-app/books/period_opening.h"

#include <algorithm>

#include "core-lib/services/period_close/period_close_views.h"
#include "base/text.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/error.h"

namespace qm::desktop {

CloseNotice close_notice_of(std::string_view product) {
  const std::string name(product);
  return {.body = "You'll find " + name +
                  " in the notification area, by the clock — click it to open this window again, or to quit properly.",
          .keep = "Close the window, keep working",
          .quit = "Quit " + name,
          .title = name + " keeps working after you close this window"};
}

OpeningPeriod opening_period_of(const std::vector<models::RunSummary>& runs, const std::optional<std::string>& chosen,
                                const std::string& fallback) {
  if (chosen) {
    const std::string wanted(base::trim(*chosen));
    if (!wanted.empty() && std::ranges::any_of(runs, [&](const models::RunSummary& r) { return r.period == wanted; })) {
      return {true, wanted};
    }
  }
  // The latest by updated_at as text (absent as empty), the greater period
  // between equals.
  auto later = [](const models::RunSummary* a, const models::RunSummary& b) {
    if (!a) return true;
    const std::string& au = a->updated_at ? *a->updated_at : std::string();
    const std::string& bu = b.updated_at ? *b.updated_at : std::string();
    return bu != au ? bu > au : b.period > a->period;
  };
  const models::RunSummary* open = nullptr;
  const models::RunSummary* any = nullptr;
  for (const models::RunSummary& run : runs) {
    if (run.status != "done" && later(open, run)) open = &run;
    if (later(any, run)) any = &run;
  }
  if (open) return {true, open->period};
  if (any) return {true, any->period};
  return {false, fallback};
}

qm::Result<CloseNotice> close_notice(CommandInput& in) { return close_notice_of(in.app.product); }

qm::Result<OpeningPeriod> opening_period(CommandInput&, const OpeningPeriodArgs& a) {
  const std::string books = a.books;
  std::vector<models::RunSummary> runs = services::list_period_close_runs(vault_root_dir());
  // The empty name is the vault's one unnamed set of books.
  std::erase_if(runs, [&](const models::RunSummary& r) { return r.books.value_or("") != books; });
  return opening_period_of(runs, a.chosen, a.fallback);
}

qm::Result<std::string> start_close(CommandInput&, const StartCloseArgs& a) {
  // Before there is a vault there is nothing to close, and the person reads
  // that in their own words, whether or not a daemon answers already (it
  // would ask for consent on a card no vault holds yet); a vault whose
  // daemon is not up fails as every call to an absent daemon does, which
  // the page words as such.
  if (!is_vault_dir(vault_root_dir()))
    return qm::fail(ui_text("shell", "verify_browser_no_vault", load_ui_words(a.locale)));
  const auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  models::DreamerTriggerBody body{.cadence = "period-close", .period = a.period};
  if (auto books = trimmed_or_none(a.books)) body.books = *books;
  auto text = daemon_post_for_text(models::routes::kDreamerTrigger, body, *port);
  if (!text) return qm::fail(text.error());
  return std::move(*text);
}

}  // namespace qm::desktop
