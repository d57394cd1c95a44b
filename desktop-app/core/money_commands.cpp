// Commands of the household-money screens. The dispatcher's edition gate
// runs before each body: a build of another product never reaches them.
#include "desktop-app/core/command_bodies.h"
#include "desktop-app/core/money_books.h"
#include "desktop-app/core/money_demo.h"
#include "desktop-app/core/money_notes.h"
#include "desktop-app/core/money_round.h"

namespace qm::desktop {

namespace {

CommandResult money_demo_open_body(CommandInput& in) { return money_demo_open(in.args.opt_text("locale")); }

CommandResult money_item_body(CommandInput& in) { return money_item_reply(in.args.text("slug")); }

CommandResult money_select_set_body(CommandInput& in) {
  return money_select_set_reply(in.args.text("slug"), in.args.opt_text("locale"));
}

CommandResult money_sets_body(CommandInput& in) { return money_sets_reply(in.args.opt_text("locale")); }

CommandResult money_start_body(CommandInput& in) { return money_start(in.args.opt_boolean("handover") == true); }

CommandResult money_view_body(CommandInput& in) { return money_view_reply(in.args.text("slug")); }

CommandResult money_words_body(CommandInput& in) { return money_words_reply(in.args.opt_text("locale")); }

constexpr NamedBody kBodies[] = {
    {"money_demo_open", money_demo_open_body},
    {"money_item", money_item_body},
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
