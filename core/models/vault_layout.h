// Where the vault's notes and registry folders are, which identity is in
// force, where an identity's sources file their assets, and which features are
// switched on. Pure functions of one configuration record.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/models/config_record.h"

namespace qm::models {

// notes_path_override when set and not empty; else <quillmoor_path>/Notes,
// unless only the legacy vault_path is set, which is then the notes folder.
std::filesystem::path notes_dir(const AppConfig& config);
// registry_path_override when set and not empty; else <quillmoor_path>/Registry,
// unless only the legacy vault_path is set: then <vault_path>/life-assets.
std::filesystem::path registry_dir(const AppConfig& config);

// The move from the vault_path layout to the quillmoor_path layout is due.
bool needs_v3_folder_migration(const AppConfig& config);
// The move from known accounts to identities and sources is due.
bool needs_v4_identity_migration(const AppConfig& config);

// The identity named by active_identity_id, or null. Points into `config`.
const Identity* active_identity(const AppConfig& config);
// The identity whose rows name no identity: the default one (else the first),
// unless it is a demo identity; then the first identity that is not; or null.
const Identity* primary_identity(const AppConfig& config);

// <identity id>/cloud/<provider>, relative to the registry folder.
std::filesystem::path cloud_source_dir(const CloudSource& source);
// <identity id>/devices/<device name>/<partition name>, relative to the registry folder.
std::filesystem::path device_source_dir(const DeviceSource& source, const Partition& partition);

// The coding agent's permission mode for rounds: the stored text unchanged,
// or "auto" when it is unset or white space only.
std::string dreamer_permission_mode_or_auto(const AppConfig& config);

// The features in force for an edition word ("tallyfern", "fennickai", ...).
AppFeatures features_for_edition(const AppConfig& config, std::string_view edition);
// The features in force for this product's edition, "tallyfern".
AppFeatures effective_features(const AppConfig& config);

}  // namespace qm::models
