// Commands of the application's small services: the areas screens' help
// lists.
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/account/help_list.h"
#include "desktop-app/screen_kit/desktop_open.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

CommandResult help_list(CommandInput&) { return fetch_help_list(); }

CommandResult help_list_open_file_body(CommandInput&) {
  if (auto opened = help_list_open_file(); !opened) return qm::fail(opened.error());
  return json::Value();
}

// Sorted by name.
constexpr NamedBody kBodies[] = {
    {"help_list", help_list},
    {"help_list_open_file", help_list_open_file_body},
};

}  // namespace

BodyList service_bodies() { return kBodies; }

}  // namespace qm::desktop
