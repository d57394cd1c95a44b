// Detection of the vault layout older than identities and sources: per-account
// folders directly under the registry folder (often named by eight hex
// digits) with `photos` and `voice` inside, and top-level `photos` and `voice`
// folders. The scan only reads; it summarises what the v4 migration would
// move and which old folder is the richest, so the person can pick a primary.
//
//   auto preview = scan_v4_layout();            // loads the configuration
//   if (preview && preview->needs_migration) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::migrations {

struct OldFolderInfo {
  std::string name;
  std::uint64_t photo_count = 0;
  std::uint64_t voice_count = 0;
  std::uint8_t voice_transcribed_pct = 0;
  std::uint8_t captioned_pct = 0;
  std::uint8_t triaged_pct = 0;
  std::uint8_t processed_pct = 0;
  std::uint8_t enrichment_score = 0;
  friend bool operator==(const OldFolderInfo&, const OldFolderInfo&) = default;
};

struct LegacyDirInfo {
  std::string name;  // "photos" or "voice"
  std::uint64_t file_count = 0;
  friend bool operator==(const LegacyDirInfo&, const LegacyDirInfo&) = default;
};

struct V4MigrationPreview {
  bool needs_migration = false;
  std::vector<OldFolderInfo> old_folders;  // in listing order
  std::vector<LegacyDirInfo> legacy_dirs;
  std::size_t recommended_primary_idx = 0;
  std::string identity_id;
  std::string identity_display_name;
  bool identity_exists = false;
};

// Eight characters, each a digit or a-f in either case.
bool is_account_hash_name(std::string_view name);

// The quick test: the registry folder still shows the old layout. Folders
// named after an identity of `identity_ids` are that identity's own folder in
// the new layout, never an old account folder.
bool has_pre_v4_layout(const std::filesystem::path& registry, const std::vector<std::string>& identity_ids = {});

// The scan of a given configuration and registry folder.
V4MigrationPreview scan_v4_layout_of(const models::AppConfig& config, const std::filesystem::path& registry);
// The scan of the loaded configuration; fails only when it cannot be loaded.
Result<V4MigrationPreview> scan_v4_layout();

// The scan's needs_migration alone, from the registry folder's listing: it
// stops at the first note of a legacy folder or the first old account
// folder, and reads no note, so that a check repeated every few seconds
// costs a listing, not a walk of the vault.
bool v4_needs_migration_of(const models::AppConfig& config, const std::filesystem::path& registry);
Result<bool> v4_needs_migration();

json::Value serialize_v4_migration_preview(const V4MigrationPreview& preview);

}  // namespace qm::migrations
