// The page's command table: every name the dispatcher answers, with its mode,
// its arguments in reading order, what it is handed besides them and its
// edition family. Sorted by name; looked up by exact, whole-name equality.
#include "desktop-app/dispatch/command_table.h"

#include <algorithm>

namespace qm::desktop {

const CommandSpec* find_command(std::string_view name) {
  const auto it = std::lower_bound(kCommandTable.begin(), kCommandTable.end(), name,
                                   [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
  if (it == kCommandTable.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace qm::desktop
