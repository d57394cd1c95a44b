// Whether the processing lock found in an asset note still counts. A lock is
// "host:pid:unix-seconds"; its holder may run on this machine or on another
// that shares the vault, and may have ended without removing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::models {

struct AssetFrontmatter;

// Yes when the asset's lock counts and the asset must be left alone; no when
// there is no lock or it may be ignored (its holder on this host has ended, or
// another host's lock is 3601 seconds old or older). Logs a warning for each
// lock it ignores. Never fails.
bool asset_lock_is_active(const AssetFrontmatter& frontmatter);
bool asset_lock_is_active(const std::optional<std::string>& lock);
// The same at a given time, in whole seconds since the Unix epoch.
bool asset_lock_is_active(std::string_view lock, std::int64_t now);

// Yes when the process runs on this machine, or may run but may not be looked
// at. Ids of 0 and below answer no.
bool process_is_alive(std::int32_t pid);

}  // namespace qm::models
