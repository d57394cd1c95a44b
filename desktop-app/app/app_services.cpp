#include "desktop-app/app/app_services.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "decisions/desktop_choices.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/account/data_session.h"
#include "desktop-app/dispatch/first_run_flag.h"
#include "desktop-app/spoken/listen_window.h"
#include "desktop-app/windows/single_copy.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/windows/vault_windows.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

class Services : public WindowServices {
 public:
  std::unique_ptr<RequestListener> window_channel;
  std::unique_ptr<RequestListener> quit_request;
};

std::optional<fs::path> exe_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.parent_path().empty()) return std::nullopt;
  return exe.parent_path();
}

// The process's windows as the update library's dialog finder sees them,
// looked at on the event loop (it is called from threads of its own).
update::WindowList shell_window_list(Shell& shell) {
  update::WindowList windows;
  windows.list = [&shell] {
    const auto handles = ask_event_loop(
        shell, [&shell] { return shell.visible_top_windows(); }, std::vector<std::uintptr_t>{});
    return std::vector<std::uint64_t>(handles.begin(), handles.end());
  };
  windows.raise = [&shell](std::uint64_t handle) {
    return ask_event_loop(
        shell, [&shell, handle] { return shell.raise_top_window(static_cast<std::uintptr_t>(handle)); }, false);
  };
  return windows;
}

void start_update_checks_in_vault_language() { update::start_update_checks(read_locale_setting()); }

std::vector<watchdog::RunningCopy> other_copies() {
  std::vector<watchdog::RunningCopy> copies;
  for (const WindowRecord& record : non_primary_windows()) copies.push_back({fs::path(record.vault)});
  return copies;
}

void post_quit(AppContext& app) {
  app.shell.post([&app] { quit_application(app); });
}

}  // namespace

std::shared_ptr<watchdog::WatchdogHost> make_watchdog_host(AppContext& app) {
  watchdog::LiveWatchdogHost::Hooks hooks;
  hooks.other_running_copies = other_copies;
  hooks.status_words = [](EngineState state, std::uint32_t pending) { return engine_state_words(state, pending); };
  hooks.vault_label = [](std::string_view name, std::uint64_t open, bool answering) {
    const std::optional<std::string> locale = read_locale_setting();
    return tray_vault_entry(
        name, open, answering,
        decisions::text_locale_of_setting(locale ? std::optional<std::string_view>(*locale) : std::nullopt));
  };
  hooks.post_badge = [&app](std::uint32_t total) { app.shell.post([&app, total] { draw_tray_badge(app, total); }); };
  // What Questions lists as waiting for the person's confirmation, through
  // the daemon; a daemon that does not answer has none to show.
  hooks.answers_to_confirm = [] { return count_answers_to_confirm(); };
  // The badge counts the open cards as Questions lists them, from the same
  // reading: a card the screen leaves out is not counted either.
  hooks.open_questions = [&app](const std::filesystem::path& vault) { return open_card_count(app.tables, vault); };
  hooks.post_tray = [&app](watchdog::TrayRefresh refresh) {
    app.shell.post([&app, refresh = std::move(refresh)]() mutable {
      refresh_tray(app, refresh.state, refresh.pending_items, std::move(refresh.vaults));
    });
  };
  return std::make_shared<watchdog::LiveWatchdogHost>(std::move(hooks), app.owned, app.shown);
}

update::BindOptions update_bind_options(AppContext& app) {
  update::BindOptions options;
  options.exe_dir = exe_folder();
  options.local_dir = app_local_dir();
  options.quit = [&app] { post_quit(app); };
  options.set_update_item = [&app](bool bound) {
    const decisions::MenuItem item = decisions::update_menu_item(bound);
    std::lock_guard lock(app.shown.update_lock);
    app.shown.update = tray::UpdateItem{item.label, item.enabled};
  };
  return options;
}

void wire_shell_hooks(AppContext& app) {
  ShellHooks& hooks = shell_hooks();
  hooks.check_for_updates_with_ui = [&app] {
    // Off the event loop: the dialog finder waits on it.
    std::thread([&app] {
      start_update_checks_in_vault_language();
      update::check_for_updates_with_ui(shell_window_list(app.shell));
    }).detach();
  };
  hooks.update_cleanup = update::update_cleanup;
}

std::unique_ptr<WindowServices> new_window_services() { return std::make_unique<Services>(); }

StartupSteps app_startup_steps(AppContext& app, bool primary, const MainWindowHooks& main, WindowServices& keep,
                               CopyKind kind) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): new_window_services made `keep`
  auto& services = static_cast<Services&>(keep);
  StartupSteps s;
  s.primary = primary;
  if (auto vault = chosen_vault()) s.arguments = {"--vault", vault->string()};
  s.vault = vault_root_dir();
  s.local_dir = app_local_dir();
  s.exe_dir = exe_folder();
  s.window_record = own_window_record_path();
  s.pid = static_cast<std::uint64_t>(::getpid());

  s.has_main_window = main.exists;
  s.set_main_title = main.set_title;
  // The shell answers the page's microphone requests from the moment the
  // window exists (audio only).
  s.attach_mic_permission = [] { append_app_log("mic", "microphone permission handler attached"); };
  s.mic_log = [](std::string_view line) { append_app_log("mic", line); };
  s.main_metrics = main.metrics;
  s.set_main_inner_size = main.set_inner_size;
  s.move_main = main.move;
  s.centre_main = main.centre;

  s.remove_update_leftovers = [](const std::optional<fs::path>& exe_dir) { update::remove_update_leftovers(exe_dir); };
  s.start_quit_listener = [&app, &services] {
    auto listener =
        await_quit_request([&app] { post_quit(app); }, [&app] { app.shell.post([&app] { show_main_window(app); }); });
    if (listener) {
      services.quit_request = std::move(*listener);
    } else {
      append_app_log("launch", "cannot hear a newer copy's quit request: " + listener.error().display());
    }
  };
  s.start_reopen_vault_windows = [] { std::thread([] { reopen_restored_windows(std::chrono::seconds(3)); }).detach(); };
  s.has_account_service = [] { return account_service_endpoint(kTallyfernEdition).has_value(); };
  s.start_data_session_keeper = [&app] { start_data_session_keeper(app.tables); };
  s.bind_update_library = [&app] { update::bind_update_library(update_bind_options(app)); };
  s.start_update_watcher = [main, &app] {
    std::thread([main, showing = app.tables.shared<FirstRunShowing>()] {
      // Without the library there is nothing to start: the watcher ends.
      watch_for_update_start(
          [&main, &showing] { return update_checks_may_start(main.visible && main.visible(), showing->on.load()); },
          start_update_checks_in_vault_language, update::update_library_bound);
    }).detach();
  };
  s.install_tray = [&app] { install_tray(app); };
  s.start_daemon_watchdog = [&app] { spawn_daemon_watchdog(make_watchdog_host(app)); };
  if (kind == CopyKind::served) {
    s.window_record.reset();
    s.start_quit_listener = {};
    s.start_reopen_vault_windows = {};
  }
  return s;
}

std::unique_ptr<WindowServices> start_app_services(AppContext& app, bool primary, const MainWindowHooks& main,
                                                   CopyKind kind) {
  auto services = std::make_unique<Services>();
  auto on_word = [&app](std::string word) {
    if (word == "quit") {
      post_quit(app);
    } else {
      app.shell.post([&app] { show_main_window(app); });
    }
  };
  if (kind == CopyKind::window) {
    if (auto channel = RequestListener::start(window_channel_name(::getuid(), ::getpid()), on_word)) {
      services->window_channel = std::move(*channel);
    } else {
      append_app_log("windows", "no window channel: " + channel.error().display());
    }
  }
  wire_shell_hooks(app);
  run_start_up(app_startup_steps(app, primary, main, *services, kind));
  return services;
}

CloseSteps app_close_steps(AppContext& app) {
  CloseSteps steps;
  steps.vault_window = chosen_vault().has_value();
  steps.close_explained = [] {
    std::error_code ec;
    return fs::exists(close_explained_marker(), ec);
  };
  // Closing the listen window ends the listening it was opened for.
  steps.cancel_listen = [&app] { cancel_listen_on_close(shell_listen_ops(app.shell)); };
  steps.quit = [&app] { quit_application(app); };
  steps.hide = [&app](std::string_view label) { app.shell.hide_window(label); };
  steps.ask_page_first_close = [&app] {
    if (!app.shell.window_ready("main")) return false;
    app.shell.emit("app:first-close", "null", std::string("main"));
    return true;
  };
  return steps;
}

void app_window_closing(AppContext& app, std::string_view label) { window_closing(label, app_close_steps(app)); }

}  // namespace qm::desktop
