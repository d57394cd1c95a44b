#include "core-lib/services/demo_dataset/demo_config.h"

#include "codec/json_writer.h"
#include "core-lib/services/demo_dataset/dataset_manifest.h"
#include "base/text.h"

namespace qm::services::demo {
namespace {

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.string()); }

json::Object features(bool photos, bool transcribe, bool rollups, bool claude) {
  return json::Object{{"capture_voice_memos", false}, {"capture_photos", photos},     {"capture_videos", false},
                      {"capture_time_logs", false},   {"capture_breadcrumbs", false}, {"transcribe_audio", transcribe},
                      {"caption_photos", false},      {"generate_rollups", rollups},  {"time_reporting", false},
                      {"claude_code", claude}};
}

// The members both demo configurations share.
json::Object base_config(const std::filesystem::path& vault_root, std::string_view identity_id) {
  return json::Object{{"onboarding_complete", true},
                      {"onboarding_step", 0},
                      {"selected_assets", json::Value::array()},
                      {"photos_permission_granted", false},
                      {"full_disk_access_granted", false},
                      {"quillmoor_path", path_text(vault_root)},
                      {"active_identity_id", identity_id}};
}

}  // namespace

std::string demo_vault_config_json(const std::filesystem::path& vault_root, const std::filesystem::path& dataset_root,
                                   std::string_view created_at) {
  json::Object config = base_config(vault_root, kDemoPersonId);
  config.insert_or_assign("identities", json::Array{json::Object{{"id", kDemoPersonId},
                                                                 {"display_name", kDemoPersonDisplayName},
                                                                 {"created_at", created_at},
                                                                 {"is_default", true},
                                                                 {"demo_dataset_root", path_text(dataset_root)}}});
  config.insert_or_assign("cloud_sources", json::Array{json::Object{{"id", "icloud"},
                                                                    {"identity_id", kDemoPersonId},
                                                                    {"provider", "icloud"},
                                                                    {"label", "iCloud (demo)"},
                                                                    {"known_tokens", json::Value::array()},
                                                                    {"content_types", json::Array{"photos"}},
                                                                    {"created_at", created_at},
                                                                    {"last_seen", created_at}}});
  config.insert_or_assign("features", features(true, true, true, true));
  return json::to_text(json::Value(std::move(config)), json::Layout::pretty);
}

std::string household_demo_config_json(const std::filesystem::path& vault_root, std::string_view created_at) {
  json::Object config = base_config(vault_root, kHouseholdId);
  config.insert_or_assign("identities", json::Array{json::Object{{"id", kHouseholdId},
                                                                 {"display_name", kHouseholdDisplayName},
                                                                 {"created_at", created_at},
                                                                 {"is_default", true}}});
  config.insert_or_assign("features", features(false, false, false, false));
  return json::to_text(json::Value(std::move(config)), json::Layout::pretty);
}

}  // namespace qm::services::demo
