// Commands of the native shell: windows, single copy, the tray, the daemon
// watchdog, self-update.
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/terminal/running_sessions.h"
#include "desktop-app/windows/tray_model.h"

namespace qm::desktop {

namespace {

// The sessions screen: what of the agents runs now, and why it may be stuck.
qm::Result<RunningSessions> sessions_screen(CommandInput&) { return running_sessions_list(); }

// The dictation edition's page raises its main window (the gate refuses
// every other build before this runs).
qm::Result<void> tw_bring_to_front(CommandInput& in) {
  show_main_window(in.app);
  return {};
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/app/native_shell_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList native_shell_bodies() { return kBodies; }

}  // namespace qm::desktop
