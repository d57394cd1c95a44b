// The configuration record `AppConfig`, stored as `config.json`, and its
// defaults. Loading, caching and saving the file are config_service's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/config_settings.h"
#include "core/models/config_sources.h"

namespace qm::models {

// The fields in their stored order; each field's key is its name.
struct AppConfig {
  bool onboarding_complete = false;
  std::int32_t onboarding_step = 0;
  std::string quillmoor_path;
  std::optional<std::string> notes_path_override;
  std::optional<std::string> registry_path_override;
  std::optional<std::string> media_path_override;
  std::string vault_path;
  std::vector<std::string> selected_assets;
  bool photos_permission_granted = false;
  bool full_disk_access_granted = false;
  std::string active_tab;
  std::string journal_path;
  std::string whisper_model;
  std::string whisper_language;
  bool whisper_translate = false;
  std::string whisper_initial_prompt;
  std::string vlm_model;
  bool vlm_model_pull_consent = false;
  std::optional<std::vector<std::string>> media_folders;
  std::uint32_t claude_schedule_hour = 23;
  std::optional<std::string> last_claude_run_date;
  std::string audio_input_device;
  std::vector<Identity> identities;
  std::optional<std::string> active_identity_id;
  std::vector<CloudSource> cloud_sources;
  std::vector<DeviceSource> device_sources;
  std::vector<AccountInfo> known_accounts;
  std::optional<std::string> current_account_token;  // secret
  std::optional<std::string> current_account_id;
  bool life_assets_migrated = false;
  std::vector<std::string> completed_migrations;
  bool show_hidden_photos = false;
  std::vector<LifeDomain> life_domains;
  bool time_rollups_enabled = false;
  std::string time_log_editor;
  bool auto_delete_recording_after_transcription = false;
  bool vault_sync_commit = true;
  bool vault_sync_push = false;
  bool gpu_only_transcription = false;
  bool cpu_only_transcription = false;
  bool use_apple_speech_beta = false;
  std::vector<BreadcrumbSource> breadcrumb_sources;
  std::optional<AppFeatures> features;
  bool triage_enabled = false;
  std::string triage_model;
  bool triage_auto_reminders = false;
  std::uint32_t gpu_budget_gb = 0;
  std::string install_id;
  ClaudeBackend claude_backend = ClaudeBackend::anthropic;
  AgentHarnessKind agent_harness = AgentHarnessKind::claude;
  bool agent_harness_chosen = false;
  std::string claude_ollama_model;
  bool use_local_claude = false;  // legacy switch, turned into claude_backend on load
  VlmBackend vlm_backend = VlmBackend::ollama;
  std::string claude_swiftlm_model;
  ProcessingPolicy processing_policy;
  std::optional<std::string> dreamer_permission_mode;
  FennickAsks fennick_asks;
  std::optional<std::string> locale;
  bool life_films = true;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// Values for keys a stored configuration lacks; each call makes a new value.
std::string default_active_tab();
std::string default_whisper_model();
std::string default_whisper_language();
std::string default_vlm_model();
std::vector<LifeDomain> default_life_domains();
std::string default_time_log_editor();
std::string default_triage_model();
std::string default_claude_ollama_model();

// A new install id: nanoseconds since 1970 in lower-case hex (0 before 1970),
// "-", and a discriminator from a stack address, in lower-case hex.
std::string generate_install_id();
std::string generate_install_id(std::chrono::system_clock::time_point now);

// The configuration of a fresh installation, with its own install id.
AppConfig default_app_config();

// An independent copy (the record owns everything it holds).
inline AppConfig clone_app_config(const AppConfig& config) { return config; }

}  // namespace qm::models
