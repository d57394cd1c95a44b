// The trails of breadcrumbs the desktop application offers, the synthetic
// source of the health data the iPhone pushes, the setup notes of the two
// trails an agent session connects, and fresh source ids.
//
//   auto phone = apple_health_iphone_source(models::notes_dir(config), identity);
//   std::vector<models::Trail> trails = breadcrumb_trails(config, phone);
//
// Rules: only sources of the active identity (the empty text when none is
// active) take part; the iPhone source exists exactly while its data file's
// attributes can be read, and is never stored in the configuration.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/breadcrumb_trail.h"
#include "core/models/config_record.h"

namespace qm::services {

// The reserved id of the iPhone's health data: it cannot be switched or removed.
inline constexpr std::string_view kPhoneHealthSourceId = "apple-health-iphone";

// Six trails when `phone` is given (it comes first), five otherwise.
std::vector<models::Trail> breadcrumb_trails(const models::AppConfig& config,
                                             const std::optional<models::BreadcrumbSource>& phone);

// The iPhone's source of this identity, as its entries are filed (never imported).
models::BreadcrumbSource iphone_health_source(std::string_view identity_id);

// The iPhone's source of this identity, stamped with its data file's
// modification time; none while there is no data file.
std::optional<models::BreadcrumbSource> apple_health_iphone_source(const std::filesystem::path& notes_dir,
                                                                   std::string_view identity_id);

// The setup note of "whatsapp" or "telegram" (exact); none for any other kind.
std::optional<std::string> trail_setup_note(std::string_view kind);

// A random version-4 UUID in its 36-character text form.
std::string new_source_id();

}  // namespace qm::services
