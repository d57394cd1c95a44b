#include "core/models/vault_layout.h"

#include <algorithm>

#include "base/text.h"

namespace qm::models {
namespace fs = std::filesystem;

namespace {

bool layout_holds(const std::vector<std::string>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

bool set_and_not_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

// The current layout is in force unless only the legacy vault_path is set.
bool current_layout(const AppConfig& config) { return config.vault_path.empty() || !config.quillmoor_path.empty(); }

}  // namespace

fs::path notes_dir(const AppConfig& config) {
  if (set_and_not_empty(config.notes_path_override)) return *config.notes_path_override;
  if (current_layout(config)) return fs::path(config.quillmoor_path) / "Notes";
  return config.vault_path;
}

fs::path registry_dir(const AppConfig& config) {
  if (set_and_not_empty(config.registry_path_override)) return *config.registry_path_override;
  if (current_layout(config)) return fs::path(config.quillmoor_path) / "Registry";
  return fs::path(config.vault_path) / "life-assets";
}

bool needs_v3_folder_migration(const AppConfig& config) {
  if (current_layout(config)) return false;
  return !layout_holds(config.completed_migrations, "v3_quill_moor_folder");
}

bool needs_v4_identity_migration(const AppConfig& config) {
  if (config.known_accounts.empty() || !config.identities.empty()) return false;
  return !layout_holds(config.completed_migrations, "v4_identity_source_model");
}

const Identity* active_identity(const AppConfig& config) {
  if (!config.active_identity_id) return nullptr;
  for (const Identity& identity : config.identities)
    if (identity.id == *config.active_identity_id) return &identity;
  return nullptr;
}

const Identity* primary_identity(const AppConfig& config) {
  if (config.identities.empty()) return nullptr;
  const Identity* candidate = &config.identities.front();
  for (const Identity& identity : config.identities) {
    if (identity.is_default) {
      candidate = &identity;
      break;
    }
  }
  if (!candidate->demo_dataset_root) return candidate;
  for (const Identity& identity : config.identities)
    if (!identity.demo_dataset_root) return &identity;
  return nullptr;
}

fs::path cloud_source_dir(const CloudSource& source) {
  return fs::path(source.identity_id) / "cloud" / source.provider;
}

fs::path device_source_dir(const DeviceSource& source, const Partition& partition) {
  return fs::path(source.identity_id) / "devices" / source.device_name / partition.name;
}

std::string dreamer_permission_mode_or_auto(const AppConfig& config) {
  if (!config.dreamer_permission_mode || base::trim(*config.dreamer_permission_mode).empty()) return "auto";
  return *config.dreamer_permission_mode;
}

AppFeatures features_for_edition(const AppConfig& config, std::string_view edition) {
  AppFeatures f;
  if (config.features) {
    f = *config.features;
  } else if (edition == "fennickai") {
    f.capture_photos = true;
    f.transcribe_audio = true;
    f.claude_code = true;
  } else if (edition == "pennyrook" || edition == "hearthly" || edition == "lurewell" || edition == "tallyfern") {
    f = kDefaultFeatures;
  } else {
    // Configurations from before the feature switches: the asset kinds the
    // person selected.
    const auto& selected = config.selected_assets;
    f.capture_voice_memos = f.transcribe_audio = layout_holds(selected, "voicememos");
    f.capture_photos = f.capture_videos = f.caption_photos = layout_holds(selected, "photos");
    f.capture_time_logs = layout_holds(selected, "timetracking");
    f.capture_breadcrumbs = layout_holds(selected, "breadcrumbs");
    f.generate_rollups = edition != "dezozodirud";
    f.time_reporting = config.time_rollups_enabled;
    f.claude_code = true;
  }
  if (edition == "dezozodirud") {
    f.capture_photos = f.capture_videos = f.capture_time_logs = false;
    f.caption_photos = f.generate_rollups = f.time_reporting = false;
  }
  return f;
}

AppFeatures effective_features(const AppConfig& config) { return features_for_edition(config, "tallyfern"); }

}  // namespace qm::models
