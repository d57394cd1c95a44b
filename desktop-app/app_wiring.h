// The window program's start-up: the application's services (app_services.h)
// joined with what only the GTK shell can do with the window "main".
//
//   options.on_setup = [&] { services = start_window_services(app, primary); };
//   options.on_close_request = [&](std::string label) { app_window_closing(app, label); };
#pragma once

#include <memory>

#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/app/app_services.h"
#include "desktop-app/shell/gtk_shell.h"

namespace qm::desktop {

// The window "main" of the GTK shell as the start-up set-up uses it.
MainWindowHooks gtk_main_window_hooks(GtkShell& shell);

// Runs the start-up set-up of this copy on the GTK shell `app.shell` is;
// what it returns keeps the copy's listeners.
std::unique_ptr<WindowServices> start_window_services(AppContext& app, bool primary);

}  // namespace qm::desktop
