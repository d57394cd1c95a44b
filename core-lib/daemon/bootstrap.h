// The fresh-install bootstrap: on a machine that was never set up, the daemon
// makes working defaults before anything else (a vault folder in the home
// folder, one personal identity with an iCloud source, the saved
// configuration and the vault skeleton), then starts as usual. It records
// itself in completed_migrations and so runs at most once per configuration.
//
//   if (needs_fresh_install(config, load_active_identity_id()))
//     if (auto r = run_fresh_install_bootstrap(config); !r) return r;   // ends the daemon
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::string_view kBootstrapMarker = "fresh_install_bootstrap";

// No vault root, no legacy vault path, no active identity and no marker.
bool needs_fresh_install(const models::AppConfig& config, const std::optional<std::string>& active_identity);

// Runs the bootstrap on `config` (updated in place and saved). Fails when
// there is no home folder or the configuration cannot be saved.
Result<void> run_fresh_install_bootstrap(models::AppConfig& config);

// "<user> (Personal)" with an ASCII first letter upper-cased.
std::string personal_display_name(std::string_view user);

// True when a cloud source of `identity_id` has the provider "icloud".
bool any_source_is_icloud(const std::vector<models::CloudSource>& sources, std::string_view identity_id);

}  // namespace qm::daemon
