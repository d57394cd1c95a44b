// The page's command table, joined from the families: each family writes
// its commands once, as QM_COMMAND lines of the .inc beside its bodies, and
// this file reads every family's lines as the table's rows; the build sorts
// them and fails on a name given twice. Also the one list of the families'
// bodies and the lookup of a body by exact name across them.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/dispatch/command_table.h"

namespace qm::desktop {
namespace {

// A family's line as the table's row; its argument record and body are the
// family's own, read where its bodies are.
#pragma push_macro("QM_PROCESS_COMMAND")
#pragma push_macro("QM_OUTSIDE_COMMAND")
#undef QM_PROCESS_COMMAND
#undef QM_OUTSIDE_COMMAND
#define QM_COMMAND(name, mode, handed, state, family, Args, body) \
  CommandSpec{name, Mode::mode, Handed::handed, State::state, Family::family, Reach::page},
#define QM_PROCESS_COMMAND(name, mode, handed, state, family, Args, body) \
  CommandSpec{name, Mode::mode, Handed::handed, State::state, Family::family, Reach::process},
#define QM_OUTSIDE_COMMAND(name, mode, handed, state, family, Args, body) \
  CommandSpec{name, Mode::mode, Handed::handed, State::state, Family::family, Reach::outside},
constexpr CommandSpec kFamilyRows[] = {
#include "desktop-app/account/account_commands.inc"
#include "desktop-app/account/service_commands.inc"
#include "desktop-app/app/dispatcher_commands.inc"
#include "desktop-app/app/native_shell_commands.inc"
#include "desktop-app/app/page_commands.inc"
#include "desktop-app/areas/area_commands.inc"
#include "desktop-app/books/books_rows.inc"
#include "desktop-app/daemon_screen/daemon_link_commands.inc"
#include "desktop-app/inbox/inbox_commands.inc"
#include "desktop-app/life/life_commands.inc"
#include "desktop-app/life/life_pieces.inc"
#include "desktop-app/maps/map_commands.inc"
#include "desktop-app/money/money_commands.inc"
#include "desktop-app/review/review_commands.inc"
#include "desktop-app/sessions/session_commands.inc"
#include "desktop-app/setup/first_screens_commands.inc"
#include "desktop-app/spoken/spoken_commands.inc"
#include "desktop-app/terminal/terminal_commands.inc"
};
#undef QM_COMMAND
#undef QM_PROCESS_COMMAND
#undef QM_OUTSIDE_COMMAND
#pragma pop_macro("QM_OUTSIDE_COMMAND")
#pragma pop_macro("QM_PROCESS_COMMAND")

constexpr auto kTable = sorted_table(std::to_array(kFamilyRows));

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

std::span<const BodyList> all_body_lists() {
  static const BodyList lists[] = {
      dispatcher_bodies(),    page_bodies(),    daemon_link_bodies(), account_bodies(),  native_shell_bodies(),
      first_screens_bodies(), life_bodies(),    session_bodies(),     terminal_bodies(), spoken_bodies(),
      money_bodies(),         inbox_bodies(),   books_bodies(),       maps_bodies(),     review_bodies(),
      areas_bodies(),         service_bodies(),
  };
  return lists;
}

namespace {

// Every family's bodies in one sorted list, made once.
const std::vector<NamedBody>& merged_bodies() {
  static const std::vector<NamedBody> merged = [] {
    std::vector<NamedBody> all;
    for (const BodyList& list : all_body_lists()) all.insert(all.end(), list.begin(), list.end());
    std::ranges::sort(all, {}, &NamedBody::name);
    return all;
  }();
  return merged;
}

}  // namespace

const NamedBody* find_row(std::string_view name) {
  const auto& bodies = merged_bodies();
  const auto it = std::ranges::lower_bound(bodies, name, {}, &NamedBody::name);
  if (it == bodies.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace qm::desktop
