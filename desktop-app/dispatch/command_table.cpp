// Looks a name up in the page's command table (joined from the families'
// rows, sorted by name) by exact, whole-name equality.
#include "desktop-app/dispatch/command_table.h"

#include <algorithm>

namespace qm::desktop {

const CommandSpec* find_command(std::string_view name) {
  const std::span<const CommandSpec> table = command_table();
  const auto it = std::ranges::lower_bound(table, name, {}, &CommandSpec::name);
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace qm::desktop
