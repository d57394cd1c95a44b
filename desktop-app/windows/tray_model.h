// The tray of the primary copy as the shell draws it: the menu built from
// what tray::Shown holds (vaults, status line, update item), the badge with
// the number of open questions painted into a copy of the application's
// icon, the icon itself, and the handlers of the menu and the icon. The
// shell only shows what these functions hand it; the tray is found by its
// id, so a copy without a tray (a vault window) simply finds none.
//
//   auto menu = build_tray_menu("Checking…", update_menu_item(shown), {});
//   Picture badged = draw_badge(default_app_icon(), 7);   // a red "7" top right
//   on_tray_menu_event(app, "open");                      // the main window comes up
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/tray_texts.h"
#include "desktop-app/shell/shell.h"

namespace qm::desktop {

inline constexpr std::string_view kTrayId = "fennick-tray";

// ---- Menu ----

// The stored update item, or the "cannot update" item when none is stored.
tray::UpdateItem update_menu_item(tray::Shown& shown);
// Vault rows (only when two or more) and a separator, the status line and a
// separator when there is one, then "open", "update" and "quit".
std::vector<TrayMenuEntry> build_tray_menu(const std::optional<std::string>& status, const tray::UpdateItem& update,
                                           const std::vector<tray::VaultItem>& vaults);

// ---- Badge ----

// The badge's text: the digit for 1 to 9, "9+" from 10 on.
std::string badge_text(std::uint32_t total);
// A copy of `icon` with the badge of `total` drawn at its top right; the
// copy unchanged for 0, for a buffer that does not hold width × height × 4
// bytes, or for a side under 8 pixels.
Picture draw_badge(const Picture& icon, std::uint32_t total);

// The application's icon: a rounded tile with the product's mark, `size`
// pixels square.
Picture default_app_icon(int size = 64);

// ---- On the event loop ----

// Brings up the window "main"; logs under "tray" when there is none.
void show_main_window(AppContext& app);
// Installs the tray of the primary copy with the "checking" status line,
// the stored update item and no vaults; logs why when it cannot.
void install_tray(AppContext& app);
// Sets the tooltip and rebuilds the menu from the posted state; nothing
// when there is no tray.
void refresh_tray(AppContext& app, EngineState state, std::uint64_t items, std::vector<tray::VaultItem> vaults);
// Sets the icon with the badge of `total` (the plain icon for 0).
void draw_tray_badge(AppContext& app, std::uint32_t total);
// A chosen menu item: open, a vault row, quit or update.
void on_tray_menu_event(AppContext& app, std::string_view id);

// <cache>/window-close-explained: the person has been told that closing the
// main window keeps the application running.
std::filesystem::path close_explained_marker();

// ---- Services other parts bring ----

// What the tray's update item and the quit routine ask of the self-update
// library the start-up set-up brings. A part left empty is skipped.
struct ShellHooks {
  // Asks the library to check now, with its dialog brought to the front.
  std::function<void()> check_for_updates_with_ui;
  std::function<void()> update_cleanup;
};
ShellHooks& shell_hooks();

// The update item: without the update service only the "cannot update" log
// line, else the service's check.
void run_update_action(AppContext& app);

// ---- Quitting ----

// The quit routine, behind the tray's "quit", the page's quit_app, a
// declined consent banner, leaving the made-up household and a newer copy's
// quit request; it runs on the thread that calls it. In the primary copy the
// other copies' vaults go to restore.list and those copies are closed; this
// copy's window record goes, the terminal session closes, the app's own tmux
// sessions end, the daemon it started stops (stop_daemon_on_quit; an adopted
// one serves on), and the shell quits with 0.
void quit_application(AppContext& app);

}  // namespace qm::desktop
