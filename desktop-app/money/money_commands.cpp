// Commands of the household-money screens. The dispatcher's edition gate
// runs before each body: a build of another product never reaches them.
#include <map>
#include <string>

#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/setup/language_step.h"
#include "desktop-app/money/money_asks.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_demo.h"
#include "desktop-app/money/money_home.h"
#include "desktop-app/money/money_notes.h"
#include "desktop-app/money/money_round.h"

namespace qm::desktop {

namespace {

struct LocaleChooseArgs {
  std::string language, region;
};
struct LocaleStepArgs {
  std::vector<std::string> os_languages;
  std::optional<std::string> os_region;
};
struct MoneyBillArgs {
  std::string name;
  std::optional<std::string> locale;
};
struct MoneyDemoOfferArgs {
  std::string placement;
  std::optional<std::string> locale;
};
struct MoneyHomeCallArgs {
  std::optional<std::string> period, axis;
  std::optional<std::vector<std::string>> settling;
  std::optional<std::string> locale, today;
};
struct MoneyStartArgs {
  std::optional<bool> handover;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
using namespace qm::desktop;
template <>
inline constexpr auto describe<LocaleChooseArgs> = record<LocaleChooseArgs>(
    "LocaleChooseArgs", field(&LocaleChooseArgs::language, "language"), field(&LocaleChooseArgs::region, "region"));
template <>
inline constexpr auto describe<LocaleStepArgs> = record<LocaleStepArgs>("LocaleStepArgs",
                                                                        field(&LocaleStepArgs::os_languages,
                                                                              "osLanguages"),
                                                                        field(&LocaleStepArgs::os_region, "osRegion"));
template <>
inline constexpr auto describe<MoneyAsk> = record<MoneyAsk>(
    "MoneyAsk", field(&MoneyAsk::verb, "verb"), field(&MoneyAsk::rows, "rows"), field(&MoneyAsk::group, "group"),
    field(&MoneyAsk::words, "words"), field(&MoneyAsk::period, "period"), field(&MoneyAsk::stamp, "stamp"),
    field(&MoneyAsk::catch_up, "catchUp"), field(&MoneyAsk::request, "request"));
template <>
inline constexpr auto describe<MoneyBillArgs> = record<MoneyBillArgs>("MoneyBillArgs",
                                                                      field(&MoneyBillArgs::name, "name"),
                                                                      field(&MoneyBillArgs::locale, "locale"));
template <>
inline constexpr auto describe<MoneyDemoOfferArgs> =
    record<MoneyDemoOfferArgs>("MoneyDemoOfferArgs", field(&MoneyDemoOfferArgs::placement, "placement"),
                               field(&MoneyDemoOfferArgs::locale, "locale"));
template <>
inline constexpr auto describe<MoneyHomeCallArgs> =
    record<MoneyHomeCallArgs>("MoneyHomeCallArgs", field(&MoneyHomeCallArgs::period, "period"),
                              field(&MoneyHomeCallArgs::axis, "axis"), field(&MoneyHomeCallArgs::settling, "settling"),
                              field(&MoneyHomeCallArgs::locale, "locale"), field(&MoneyHomeCallArgs::today, "today"));
template <>
inline constexpr auto describe<ResearchAsk> = record<ResearchAsk>(
    "ResearchAsk", field(&ResearchAsk::kind, "kind"), field(&ResearchAsk::holding, "holding"),
    field(&ResearchAsk::isin, "isin"), field(&ResearchAsk::account, "account"), field(&ResearchAsk::stamp, "stamp"),
    field(&ResearchAsk::locale, "locale"), field(&ResearchAsk::request, "request"));
template <>
inline constexpr auto describe<MoneyStartArgs> = record<MoneyStartArgs>("MoneyStartArgs",
                                                                        field(&MoneyStartArgs::handover, "handover"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

// The language step: not gated, every edition's first run may show it.
qm::Result<LocaleChoiceReply> locale_choose_body(CommandInput&, const LocaleChooseArgs& a) {
  auto chosen = locale_choice(a.language, a.region);
  // A consent card already on the queue asks again in the language just
  // chosen: the daemon raises it anew when it is looked at. Without a
  // daemon it is raised at its next look; a daemon that is slow to answer
  // holds the choice up for a moment at most.
  if (chosen) (void)daemon_get(models::routes::kConsentView, std::chrono::seconds(2));
  return chosen;
}

qm::Result<LocaleStepReply> locale_step_body(CommandInput&, const LocaleStepArgs& a) {
  return locale_step_reply(a.os_languages, a.os_region);
}

qm::Result<AskAnswer> money_ask_body(CommandInput& in, const MoneyAsk& a) { return money_ask(in.app.tables, a); }

qm::Result<MoneyBillReply> money_bill_body(CommandInput& in, const MoneyBillArgs& a) {
  return money_bill_reply(in.app.tables, a.name, a.locale);
}

qm::Result<MoneyDemoOffer> money_demo_offer_body(CommandInput&, const MoneyDemoOfferArgs& a) {
  return money_demo_offer(a.placement, a.locale);
}

qm::Result<models::DemoProvisionReply> money_demo_open_body(CommandInput&, const LocaleArgs& a) {
  return money_demo_open(a.locale);
}

qm::Result<MoneyHomeReply> money_home_body(CommandInput& in, const MoneyHomeCallArgs& a) {
  return money_home(in.app.tables,
                    {a.period, a.axis, a.settling.value_or(std::vector<std::string>{}), a.locale, a.today});
}

qm::Result<MoneyItemReply> money_item_body(CommandInput& in, const SlugArgs& a) {
  return money_item_reply(in.app.tables, a.slug);
}

qm::Result<AskAnswer> money_research_body(CommandInput& in, const ResearchAsk& a) {
  return money_research(in.app.tables, a);
}

qm::Result<MoneySelectedReply> money_select_set_body(CommandInput& in, const SlugLocaleArgs& a) {
  return money_select_set_reply(in.app.tables, a.slug, a.locale);
}

qm::Result<MoneySetsReply> money_sets_body(CommandInput& in, const LocaleArgs& a) {
  return money_sets_reply(in.app.tables, a.locale);
}

qm::Result<void> money_start_body(CommandInput& in, const MoneyStartArgs& a) {
  return money_start(in.app.tables, a.handover == true);
}

qm::Result<MoneyViewReply> money_view_body(CommandInput& in, const SlugArgs& a) {
  return money_view_reply(in.app.tables, a.slug);
}

qm::Result<JsonReply<std::map<std::string, std::string>>> money_words_body(CommandInput&, const LocaleArgs& a) {
  return JsonReply<std::map<std::string, std::string>>{money_words_reply(a.locale)};
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/money/money_commands.inc"
#undef QM_COMMAND
};

}  // namespace

// Sorted by name.
BodyList money_bodies() { return kBodies; }

}  // namespace qm::desktop
