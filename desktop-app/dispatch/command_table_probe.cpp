// Built by the table test only: families' rows joined as the table is
// (desktop-app/app/command_families.cpp), one of them named QM_PROBE_NAME.
// With a name of its own it builds, sorted; with a name another row has, by
// the same family or by another, it must not.
#include "desktop-app/dispatch/command_table.h"

namespace probe {
using namespace qm::desktop;
#define QM_COMMAND(name, mode, handed, state, family, Args, body) \
  CommandSpec{name, Mode::mode, Handed::handed, State::state, Family::family},
constexpr CommandSpec kRows[] = {
    // one family's lines
    QM_COMMAND("money_view", task, none, none, pennyrook, SlugArgs, money_view_body)
        QM_COMMAND("money_item", task, none, none, pennyrook, SlugArgs, money_item_body)
    // another family's
    QM_COMMAND("inbox", task, none, none, none, InboxArgs, inbox)
        QM_COMMAND(QM_PROBE_NAME, at_once, none, none, none, void, probe)};
#undef QM_COMMAND
constexpr auto kTable = sorted_table(std::to_array(kRows));
static_assert(kTable[0].name == "inbox" && kTable[1].name == "money_item" && kTable[3].name == "zz_probe",
              "the table is sorted by name");
}  // namespace probe
