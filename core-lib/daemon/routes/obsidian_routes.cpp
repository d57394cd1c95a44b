#include "core-lib/daemon/routes/obsidian_routes.h"

#include <fmt/core.h>

#include "codec/codec.h"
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

// Always sent; null when the daemon cannot tell the version.
models::SentValue version_or_null(const std::optional<std::string>& version) {
  return {.sent = true, .value = version ? json::Value(*version) : json::Value()};
}

}  // namespace

std::string handle_obsidian_install() {
  const std::optional<std::string> bundled = services::builtin_plugin_version();
  auto installed = services::install_obsidian_plugin(configured_notes());
  models::ObsidianInstallReply reply{.ok = installed.has_value(), .bundled_version = bundled};
  if (installed) {
    reply.message = fmt::format("{}{} \xe2\x86\x92 {}{}", installed->freshly_installed ? "Installed" : "Updated",
                                bundled ? " v" + *bundled : std::string(), installed->plugin_dir.string(),
                                installed->preserved_user_settings ? " (preserved existing settings)" : "");
    reply.plugin_dir = installed->plugin_dir.string();
    reply.freshly_installed = installed->freshly_installed;
    reply.preserved_user_settings = installed->preserved_user_settings;
  } else {
    reply.error = installed.error().message();
    reply.message = "Install failed: " + *reply.error;
  }
  return codec::to_json_text(reply);
}

std::string handle_obsidian_status() {
  const fs::path notes = configured_notes();
  return codec::to_json_text(
      models::ObsidianStatusReply{.installed = services::obsidian_plugin_installed(notes),
                                  .plugin_dir = services::obsidian_plugin_dir(notes).string(),
                                  .bundled_version = version_or_null(services::builtin_plugin_version()),
                                  .installed_version = version_or_null(services::installed_plugin_version(notes))});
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
