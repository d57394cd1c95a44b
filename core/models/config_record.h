// The configuration record `AppConfig`, stored as `config.json`, and its
// defaults. Loading, caching and saving the file are config_service's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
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
  // Host names a round may reach through the daemon's proxy besides its
  // engine's own; only the person sets them.
  std::optional<std::vector<std::string>> round_proxy_hosts;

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

namespace qm::codec {

// Five keys are required; every other key takes its default when absent, in
// the object form and when the array form ends before it.
template <>
inline constexpr auto describe<models::AppConfig> = record<models::AppConfig>(
    "AppConfig", field(&models::AppConfig::onboarding_complete, "onboarding_complete"),
    field(&models::AppConfig::onboarding_step, "onboarding_step"),
    field(&models::AppConfig::quillmoor_path, "quillmoor_path").defaulted(),
    field(&models::AppConfig::notes_path_override, "notes_path_override").defaulted(),
    field(&models::AppConfig::registry_path_override, "registry_path_override").defaulted(),
    field(&models::AppConfig::media_path_override, "media_path_override").defaulted(),
    field(&models::AppConfig::vault_path, "vault_path").defaulted(),
    field(&models::AppConfig::selected_assets, "selected_assets"),
    field(&models::AppConfig::photos_permission_granted, "photos_permission_granted"),
    field(&models::AppConfig::full_disk_access_granted, "full_disk_access_granted"),
    field(&models::AppConfig::active_tab, "active_tab").defaulted(models::default_active_tab),
    field(&models::AppConfig::journal_path, "journal_path").defaulted(),
    field(&models::AppConfig::whisper_model, "whisper_model").defaulted(models::default_whisper_model),
    field(&models::AppConfig::whisper_language, "whisper_language").defaulted(models::default_whisper_language),
    field(&models::AppConfig::whisper_translate, "whisper_translate").defaulted(),
    field(&models::AppConfig::whisper_initial_prompt, "whisper_initial_prompt").defaulted(),
    field(&models::AppConfig::vlm_model, "vlm_model").defaulted(models::default_vlm_model),
    field(&models::AppConfig::vlm_model_pull_consent, "vlm_model_pull_consent").defaulted(),
    field(&models::AppConfig::media_folders, "media_folders").defaulted(),
    field(&models::AppConfig::claude_schedule_hour, "claude_schedule_hour").defaulted([] { return std::uint32_t{23}; }),
    field(&models::AppConfig::last_claude_run_date, "last_claude_run_date").defaulted(),
    field(&models::AppConfig::audio_input_device, "audio_input_device").defaulted(),
    field(&models::AppConfig::identities, "identities").defaulted(),
    field(&models::AppConfig::active_identity_id, "active_identity_id").defaulted(),
    field(&models::AppConfig::cloud_sources, "cloud_sources").defaulted(),
    field(&models::AppConfig::device_sources, "device_sources").defaulted(),
    field(&models::AppConfig::known_accounts, "known_accounts").defaulted(),
    field(&models::AppConfig::current_account_token, "current_account_token").defaulted().secret_value(),
    field(&models::AppConfig::current_account_id, "current_account_id").defaulted(),
    field(&models::AppConfig::life_assets_migrated, "life_assets_migrated").defaulted(),
    field(&models::AppConfig::completed_migrations, "completed_migrations").defaulted(),
    field(&models::AppConfig::show_hidden_photos, "show_hidden_photos").defaulted(),
    field(&models::AppConfig::life_domains, "life_domains").defaulted(models::default_life_domains),
    field(&models::AppConfig::time_rollups_enabled, "time_rollups_enabled").defaulted(),
    field(&models::AppConfig::time_log_editor, "time_log_editor").defaulted(models::default_time_log_editor),
    field(&models::AppConfig::auto_delete_recording_after_transcription, "auto_delete_recording_after_transcription")
        .defaulted(),
    field(&models::AppConfig::vault_sync_commit, "vault_sync_commit").defaulted([] { return true; }),
    field(&models::AppConfig::vault_sync_push, "vault_sync_push").defaulted(),
    field(&models::AppConfig::gpu_only_transcription, "gpu_only_transcription").defaulted(),
    field(&models::AppConfig::cpu_only_transcription, "cpu_only_transcription").defaulted(),
    field(&models::AppConfig::use_apple_speech_beta, "use_apple_speech_beta").defaulted(),
    field(&models::AppConfig::breadcrumb_sources, "breadcrumb_sources").defaulted(),
    field(&models::AppConfig::features, "features").defaulted(),
    field(&models::AppConfig::triage_enabled, "triage_enabled").defaulted(),
    field(&models::AppConfig::triage_model, "triage_model").defaulted(models::default_triage_model),
    field(&models::AppConfig::triage_auto_reminders, "triage_auto_reminders").defaulted(),
    field(&models::AppConfig::gpu_budget_gb, "gpu_budget_gb").defaulted(),
    field(&models::AppConfig::install_id, "install_id").defaulted([] { return models::generate_install_id(); }),
    field(&models::AppConfig::claude_backend, "claude_backend").defaulted(),
    field(&models::AppConfig::agent_harness, "agent_harness").defaulted(),
    field(&models::AppConfig::agent_harness_chosen, "agent_harness_chosen").defaulted(),
    field(&models::AppConfig::claude_ollama_model, "claude_ollama_model")
        .defaulted(models::default_claude_ollama_model)
        .also("ollama_model"),
    field(&models::AppConfig::use_local_claude, "use_local_claude").defaulted().omit_if_false(),
    field(&models::AppConfig::vlm_backend, "vlm_backend").defaulted(),
    field(&models::AppConfig::claude_swiftlm_model, "claude_swiftlm_model").defaulted().also("swiftlm_llm_model"),
    field(&models::AppConfig::processing_policy, "processing_policy").defaulted(),
    field(&models::AppConfig::dreamer_permission_mode, "dreamer_permission_mode").defaulted(),
    field(&models::AppConfig::fennick_asks, "fennick_asks").defaulted(),
    field(&models::AppConfig::locale, "locale").defaulted().omit_if_none(),
    field(&models::AppConfig::life_films, "life_films").defaulted([] { return true; }),
    field(&models::AppConfig::round_proxy_hosts, "round_proxy_hosts").defaulted().omit_if_none());

QM_CODEC_COMPILED_ONCE(models::AppConfig);

}  // namespace qm::codec
