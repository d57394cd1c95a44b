#include "core-lib/daemon/routes/obsidian_routes.h"

#include <fmt/core.h>

#include "core-lib/codec/json_writer.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/obsidian_install.h"
#include "core/models/vault_layout.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {
namespace fs = std::filesystem;

namespace {

fs::path configured_notes() {
  Result<models::AppConfig> config = config::load_config();
  return models::notes_dir(config ? *config : models::AppConfig{});
}

void optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& value, bool omit) {
  if (!value && omit) return;
  w.key(key);
  if (value) w.string(*value);
  else w.null();
}

}  // namespace

std::string handle_obsidian_install() {
  const std::optional<std::string> bundled = services::builtin_plugin_version();
  auto installed = services::install_obsidian_plugin(configured_notes());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("ok");
  w.boolean(installed.has_value());
  if (installed) {
    w.key("message");
    w.string(fmt::format("{}{} \xe2\x86\x92 {}{}", installed->freshly_installed ? "Installed" : "Updated",
                         bundled ? " v" + *bundled : std::string(), installed->plugin_dir.string(),
                         installed->preserved_user_settings ? " (preserved existing settings)" : ""));
    w.key("plugin_dir");
    w.string(installed->plugin_dir.string());
    w.key("freshly_installed");
    w.boolean(installed->freshly_installed);
    w.key("preserved_user_settings");
    w.boolean(installed->preserved_user_settings);
    optional_text(w, "bundled_version", bundled, true);
  } else {
    const std::string text = installed.error().message();
    w.key("message");
    w.string("Install failed: " + text);
    optional_text(w, "bundled_version", bundled, true);
    w.key("error");
    w.string(text);
  }
  w.end_object();
  return out;
}

std::string handle_obsidian_status() {
  const fs::path notes = configured_notes();
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("installed");
  w.boolean(services::obsidian_plugin_installed(notes));
  w.key("plugin_dir");
  w.string(services::obsidian_plugin_dir(notes).string());
  optional_text(w, "bundled_version", services::builtin_plugin_version(), false);
  optional_text(w, "installed_version", services::installed_plugin_version(notes), false);
  w.end_object();
  return out;
}

namespace {

const RouteRow kObsidian[] = {
    {http::Method::post, models::routes::kObsidianInstall.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request&) { return http::Reply::json(handle_obsidian_install()); }};
       e.blocking = true;
       return e;
     }},
    {http::Method::get, models::routes::kObsidianStatusView.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request&) { return http::Reply::json(handle_obsidian_status()); }};
       e.blocking = true;
       return e;
     }},
};

}  // namespace

std::span<const RouteRow> obsidian_routes() { return kObsidian; }

}  // namespace qm::daemon
