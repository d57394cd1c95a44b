#include "desktop-app/core/window_start.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "decisions/language.h"
#include "desktop-app/core/app_log.h"
#include "desktop-app/core/daemon_calls.h"
#include "desktop-app/core/single_copy.h"
#include "desktop-app/core/tray_model.h"
#include "desktop-app/core/vault_windows.h"

namespace qm::desktop {

namespace {

class Services : public WindowServices {
 public:
  std::unique_ptr<RequestListener> window_channel;
  std::unique_ptr<RequestListener> quit_request;
};

// The wording for this system (the notification area's, where a key has
// one) in the language of the settings.
std::string app_text(std::string_view key, const std::vector<decisions::Placeholder>& values) {
  auto config = config::load_config();
  const auto locale = decisions::text_locale_of_setting(config && config->locale ? std::optional<std::string_view>(*config->locale) : std::nullopt);
  const std::string pc = std::string(key) + "_pc";
  if (decisions::lookup_text("app", pc, locale)) return decisions::locale_text("app", pc, values, locale);
  return decisions::locale_text("app", key, values, locale);
}

}  // namespace

std::pair<std::string, std::string> older_copy_message(const std::optional<std::string>& build) {
  const std::vector<decisions::Placeholder> values = {{"app", "Tallyfern"}, {"version", build.value_or("")}};
  return {app_text("older_copy_still_running_title", values), app_text("older_copy_still_running_body", values)};
}

std::unique_ptr<WindowServices> start_window_services(AppContext& app, bool primary) {
  auto services = std::make_unique<Services>();
  write_own_window_record(primary);
  Shell& shell = app.shell;
  auto on_quit = [&app] { app.shell.post([&app] { quit_application(app); }); };
  auto on_raise = [&app] { app.shell.post([&app] { show_main_window(app); }); };
  auto channel = RequestListener::start(window_channel_name(::getuid(), ::getpid()), [on_quit, on_raise](std::string word) {
    if (word == "quit") {
      on_quit();
    } else {
      on_raise();
    }
  });
  if (channel) {
    services->window_channel = std::move(*channel);
  } else {
    append_app_log("windows", "no window channel: " + channel.error().display());
  }
  if (!primary) {
    append_app_log("windows", "vault window for " + vault_root_dir().string());
    return services;
  }
  if (auto listener = await_quit_request(on_quit, on_raise)) {
    services->quit_request = std::move(*listener);
  } else {
    append_app_log("launch", "cannot hear a newer copy's quit request: " + listener.error().display());
  }
  (void)shell;
  install_tray(app);
  // The vault windows open when the primary copy last quit come back.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    reopen_restored_windows();
  }).detach();
  return services;
}

}  // namespace qm::desktop
