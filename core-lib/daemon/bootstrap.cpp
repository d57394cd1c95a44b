#include "core-lib/daemon/bootstrap.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/home_guard/installer.h"
#include "core-lib/services/vault/vault_skeleton.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::daemon {

namespace {

std::string user_name() {
  const char* user = std::getenv("USER");
  if (user == nullptr || !base::is_valid_utf8(user)) return "user";
  return user;
}

}  // namespace

bool needs_fresh_install(const models::AppConfig& config, const std::optional<std::string>& active_identity) {
  return config.quillmoor_path.empty() && config.vault_path.empty() && !active_identity &&
         std::find(config.completed_migrations.begin(), config.completed_migrations.end(), kBootstrapMarker) ==
             config.completed_migrations.end();
}

std::string personal_display_name(std::string_view user) {
  std::string name(user);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " (Personal)";
}

bool any_source_is_icloud(const std::vector<models::CloudSource>& sources, std::string_view identity_id) {
  return std::any_of(sources.begin(), sources.end(), [&](const models::CloudSource& s) {
    return s.identity_id == identity_id && s.provider == "icloud";
  });
}

Result<void> run_fresh_install_bootstrap(models::AppConfig& config) {
  const std::optional<std::filesystem::path> home = base::home_dir();
  if (!home) return fail("Could not resolve home directory");
  const services::FreshVaultChoice choice =
      services::choose_fresh_vault_folder(*home / std::string(base::kDefaultAppDisplayName));
  const std::string folder = base::lossy_utf8(choice.chosen().native());
  if (choice.kind == services::FreshVaultChoice::declined) {
    const std::string declined = base::lossy_utf8(choice.folder.native());
    eprint(
        fmt::format("  NOTE:     {} already exists and is not one of our vaults \xe2\x80\x94 leaving it untouched "
                    "and using {} instead\n",
                    declined, folder));
    set_shared_status_text(declined);
  }
  const std::string user = user_name();
  const std::string identity_id = user + "-personal";
  const std::string display_name = personal_display_name(user);
  eprint("Fresh install detected \xe2\x80\x94 bootstrapping defaults:\n");
  eprint(fmt::format("  folder:   {}\n", folder));
  eprint(fmt::format("  identity: {} ({})\n", identity_id, display_name));

  config.quillmoor_path = folder;
  const std::string now = base::format_rfc3339(base::UtcTime::from(std::chrono::system_clock::now()));
  config.identities.push_back({.id = identity_id,
                               .display_name = display_name,
                               .created_at = now,
                               .is_default = true,
                               .demo_dataset_root = std::nullopt});
  config.active_identity_id = identity_id;
  if (!any_source_is_icloud(config.cloud_sources, identity_id)) {
    config.cloud_sources.push_back({.id = identity_id + "-icloud",
                                    .identity_id = identity_id,
                                    .provider = "icloud",
                                    .label = "iCloud",
                                    .auth_token = std::nullopt,
                                    .known_tokens = {},
                                    .content_types = {"photos", "voice"},
                                    .created_at = now,
                                    .last_seen = now});
  }
  config.selected_assets.clear();
  config.completed_migrations.emplace_back(kBootstrapMarker);
  if (auto saved = config::save_config_and_refresh_cache(config); !saved) {
    return fail(saved.error().context("Failed to persist fresh-install bootstrap"));
  }
  if (auto made = services::ensure_vault_structure(folder, false); !made) {
    eprint(fmt::format("Warning: failed to scaffold data folder: {}\n", made.error().display()));
  }
  // The agent sessions of the new vault start with the person's home
  // folders closed to them.
  if (auto guarded = services::home_guard::apply_home_guard(std::filesystem::path(folder)); !guarded) {
    log::warn("quillmoor::daemon::bootstrap", "home guard: {}", guarded.error().display());
  }
  eprint("Bootstrap complete.\n");
  eprint("\n");
  return {};
}

}  // namespace qm::daemon
