// Commands of the household-money screens. The dispatcher's edition gate
// runs before each body: a build of another product never reaches them.
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/setup/language_step.h"
#include "desktop-app/money/money_asks.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_demo.h"
#include "desktop-app/money/money_home.h"
#include "desktop-app/money/money_notes.h"
#include "desktop-app/money/money_round.h"

namespace qm::desktop {

namespace {

// The language step: not gated, every edition's first run may show it.
CommandResult locale_choose_body(CommandInput& in) {
  return locale_choose(in.args.text("language"), in.args.text("region"));
}

CommandResult locale_step_body(CommandInput& in) {
  return locale_step(in.args.text_list("osLanguages"), in.args.opt_text("osRegion"));
}

CommandResult money_ask_body(CommandInput& in) {
  return money_ask({in.args.text("verb"), in.args.text_list("rows"), in.args.opt_text("group"), in.args.opt_text("words"),
                    in.args.opt_text("period"), in.args.opt_text("stamp"), in.args.opt_text("catchUp")});
}

CommandResult money_bill_body(CommandInput& in) {
  return money_bill_reply(in.args.text("name"), in.args.opt_text("locale"));
}

CommandResult money_demo_offer_body(CommandInput& in) {
  return money_demo_offer(in.args.text("placement"), in.args.opt_text("locale"));
}

CommandResult money_demo_open_body(CommandInput& in) { return money_demo_open(in.args.opt_text("locale")); }

CommandResult money_home_body(CommandInput& in) {
  return money_home({in.args.opt_text("period"), in.args.opt_text("axis"), in.args.opt_text_list("settling").value_or(std::vector<std::string>{}),
                     in.args.opt_text("locale"), in.args.opt_text("today")});
}

CommandResult money_item_body(CommandInput& in) { return money_item_reply(in.args.text("slug")); }

CommandResult money_research_body(CommandInput& in) {
  return money_research({in.args.text("kind"), in.args.opt_text("holding"), in.args.opt_text("isin"),
                         in.args.opt_text("account"), in.args.opt_text("stamp"), in.args.opt_text("locale")});
}

CommandResult money_select_set_body(CommandInput& in) {
  return money_select_set_reply(in.args.text("slug"), in.args.opt_text("locale"));
}

CommandResult money_sets_body(CommandInput& in) { return money_sets_reply(in.args.opt_text("locale")); }

CommandResult money_start_body(CommandInput& in) { return money_start(in.args.opt_boolean("handover") == true); }

CommandResult money_view_body(CommandInput& in) { return money_view_reply(in.args.text("slug")); }

CommandResult money_words_body(CommandInput& in) { return money_words_reply(in.args.opt_text("locale")); }

constexpr NamedBody kBodies[] = {
    {"locale_choose", locale_choose_body},
    {"locale_step", locale_step_body},
    {"money_ask", money_ask_body},
    {"money_bill", money_bill_body},
    {"money_demo_offer", money_demo_offer_body},
    {"money_demo_open", money_demo_open_body},
    {"money_home", money_home_body},
    {"money_item", money_item_body},
    {"money_research", money_research_body},
    {"money_select_set", money_select_set_body},
    {"money_sets", money_sets_body},
    {"money_start", money_start_body},
    {"money_view", money_view_body},
    {"money_words", money_words_body},
};

}  // namespace

// Sorted by name.
BodyList money_bodies() { return kBodies; }

}  // namespace qm::desktop
