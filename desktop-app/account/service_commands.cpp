// Commands of the application's small services: the areas screens' help
// lists.
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/account/help_list.h"
#include "desktop-app/screen_kit/desktop_open.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

qm::Result<JsonReply<HelpList>> help_list(CommandInput&) { return json_reply<HelpList>(fetch_help_list()); }

qm::Result<void> help_list_open_file_body(CommandInput&) { return help_list_open_file(); }

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/account/service_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList service_bodies() { return kBodies; }

}  // namespace qm::desktop
