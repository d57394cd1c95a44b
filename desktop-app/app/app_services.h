// The running application's pieces joined into one program once its main
// window exists: the start-up set-up with this copy's own steps (the daemon
// watchdog on the copy's daemon record and tray, the self-update binding and
// its tray item, the quit listener, the reopened vault windows, the data
// session keeper), the window channel other copies reach this one by, what
// the tray's update item and the quit ask of the update library and the
// daemon link, and a window's close request.
//
//   MainWindowHooks main = ...;                         // what the window shell knows of "main"
//   auto services = start_app_services(app, primary, main);
//   app_window_closing(app, "main");                    // a window's close button
//
// Rules a caller must know: start_app_services runs once, on the event
// loop's thread; the watchdog's tray and badge changes and the library's
// request to quit are posted to that thread, never run on their own.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/windows/self_update.h"
#include "desktop-app/windows/startup_setup.h"
#include "desktop-app/daemon_link/watchdog.h"
#include "desktop-app/windows/window_start.h"

namespace qm::desktop {

// What only the window shell can do with the window "main"; a hook left
// empty is skipped (a shell without that window).
struct MainWindowHooks {
  std::function<bool()> exists{};
  // Whether it is shown; callable from any thread.
  std::function<bool()> visible{};
  std::function<void(std::string_view)> set_title{};
  std::function<WindowMetrics()> metrics{};
  std::function<void(Size)> set_inner_size{};
  std::function<void(Point)> move{};
  std::function<void()> centre{};
};

// Runs `ask` on the event loop and waits up to five seconds for its answer;
// `fallback` when the loop does not get to it in time. Never from the event
// loop's own thread.
template <class T, class F>
T ask_event_loop(Shell& shell, F ask, T fallback) {
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  shell.post([promise, ask = std::move(ask)] { promise->set_value(ask()); });
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fallback;
  return answer.get();
}

// The watchdog's host for this copy: the copy's daemon record and tray
// state, its other running copies, the tray's words in the vault's language,
// and the tray and badge changes posted to the event loop.
std::shared_ptr<watchdog::WatchdogHost> make_watchdog_host(AppContext& app);

// The binding's options: the executable's and the application's folders, the
// library's quit request posted to the event loop as the tray's quit, and
// the tray's update item stored in tray::Shown.
update::BindOptions update_bind_options(AppContext& app);

// The update item's and the quit's services: the library's check (with its
// dialog raised), its cleanup, and the stop of the daemon this copy started.
void wire_shell_hooks(AppContext& app);

// How the copy shows its page: in its own window (the product), or served
// to a browser on loopback with no window (--serve). A served copy keeps its
// daemon as a window does, but is no window to the others: it does not
// record itself among the running windows, hears no quit request or window
// channel, and reopens no vault windows.
enum class CopyKind { window, served };

// An empty holder of a copy's listeners.
std::unique_ptr<WindowServices> new_window_services();

// Every step of the start-up set-up of this copy; `keep` (made by
// new_window_services) holds what must live as long as the copy: its
// listeners.
StartupSteps app_startup_steps(AppContext& app, bool primary, const MainWindowHooks& main, WindowServices& keep,
                               CopyKind kind = CopyKind::window);

// Joins everything and runs the start-up set-up; what it returns keeps the
// copy's listeners.
std::unique_ptr<WindowServices> start_app_services(AppContext& app, bool primary, const MainWindowHooks& main,
                                                   CopyKind kind = CopyKind::window);

// A window's close request: held back, then what the close rules say.
CloseSteps app_close_steps(AppContext& app);
void app_window_closing(AppContext& app, std::string_view label);

}  // namespace qm::desktop
