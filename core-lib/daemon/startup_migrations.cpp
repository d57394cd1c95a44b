#include "core-lib/daemon/startup_migrations.h"

#include <fmt/core.h>

#include <algorithm>
#include <thread>

#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/daemon/state/config_steps.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/migrations/caption_requeue.h"
#include "core-lib/services/migrations/photo_urls.h"
#include "core/models/model_defaults.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/models/vault_layout.h"
#include "core-lib/runtime/background.h"

namespace qm::daemon {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStartupMigrationsLog = "quillmoor::cli";
constexpr std::string_view kReseedTarget = "quillmoor::services::migrations::vlm_backend_reseed";
constexpr std::string_view kGpuTarget = "quillmoor::services::migrations::windows_gpu_transcription";

bool has_marker(const models::AppConfig& config, std::string_view marker) {
  return migrations::migration_done(config, marker);
}

std::string_view backend_word(models::VlmBackend backend) {
  return backend == models::VlmBackend::swiftlm ? "Swiftlm" : "Ollama";
}

models::AppConfig reload_or_default() {
  auto config = config::load_config();
  return config ? std::move(*config) : models::AppConfig{};
}

V4MigrationPreview scan_or_empty(const MigrationSteps& steps, bool warn) {
  if (!steps.scan_v4_layout) return {};
  auto preview = steps.scan_v4_layout();
  if (preview) return std::move(*preview);
  if (warn) log::warn(kStartupMigrationsLog, "v4 preview failed: {}", preview.error().display());
  return {};
}

// True when the run completed.
bool run_forced_v4(const V4MigrationPreview& preview, const MigrationSteps& steps,
                   const runtime::EventEmitter& emitter) {
  V4RunBody body;
  // A run that was cut short finishes with the primary it chose; otherwise
  // the scan's recommendation (an index outside the list: the identity's
  // name stands in, and the run finds no such folder to move).
  std::optional<std::string> interrupted = steps.interrupted_v4_primary ? steps.interrupted_v4_primary() : std::nullopt;
  if (interrupted) {
    body.primary_folder = *interrupted;
  } else {
    body.primary_folder = preview.recommended_primary_idx < preview.old_folders.size()
                              ? preview.old_folders[preview.recommended_primary_idx].name
                              : preview.identity_id;
  }
  body.identity_id = preview.identity_id.empty() ? "personal" : preview.identity_id;
  body.display_name = preview.identity_display_name.empty() ? "Personal" : preview.identity_display_name;
  eprint(fmt::format("  v4: mapping primary folder '{}' to identity '{}'\n", body.primary_folder, body.identity_id));
  Result<std::string> summary = steps.run_v4_migration ? steps.run_v4_migration(body, emitter)
                                                       : Result<std::string>(fail("v4 migration is not available"));
  if (summary) {
    eprint(fmt::format("  v4: {}\n", *summary));
    return true;
  }
  eprint(fmt::format("  v4: FAILED \xe2\x80\x94 {}\n", summary.error().display()));
  return false;
}

}  // namespace

MigrationSteps migration_steps() {
  MigrationSteps steps;
  steps.migrate_photo_urls = [](const fs::path& registry, std::string_view id, std::uint16_t port) {
    return migrations::rewrite_photo_urls(id, registry, port, [](std::string_view line) { eprint(line); });
  };
  steps.reseed_vlm_backend = migrations::reseed_vlm_backend;
  steps.start_caption_unreachable_retry = [] {
    runtime::start_guarded_thread("the caption migration", migrations::caption_migration_task);
  };
  steps.scan_v4_layout = [] { return migrations::scan_v4_layout(); };
  steps.v4_needs_migration = [] { return migrations::v4_needs_migration(); };
  steps.run_v4_migration = migrations::run_v4_migration_job;
  steps.interrupted_v4_primary = []() -> std::optional<std::string> {
    auto config = config::load_config();
    if (!config) return std::nullopt;
    return migrations::interrupted_v4_primary(models::registry_dir(*config));
  };
  return steps;
}

Result<void> reseed_vlm_backend_step(const MigrationSteps& steps) {
  constexpr std::string_view kStep = "vlm_backend_reseed";
  if (!steps.reseed_vlm_backend) return {};
  auto path = config::config_file_path();
  if (!path) return fail(std::move(path.error()));
  return update_config_for_step(kStep, [&](models::AppConfig& config) {
    if (has_marker(config, kVlmReseedMarker)) return false;
    const std::string raw = base::read_text_without_bom(*path).value_or(std::string());
    const bool apple_silicon = models::host_machine_arch() == models::MachineArch::apple_silicon;
    const VlmReseedDecision d = steps.reseed_vlm_backend(raw, config, base::total_ram_gb(), apple_silicon);
    switch (d.kind) {
      case VlmReseedDecision::seed_from_defaults:
        log::info(kReseedTarget,
                  "vlm_backend_reseed: seeding from defaults (ram_gb={}, arch={}) \xe2\x80\x94 backend={}, model={}",
                  d.ram_gb, d.apple_silicon ? "AppleSilicon" : "Intel", backend_word(d.backend), d.model);
        config.vlm_backend = d.backend;
        config.vlm_model = d.model;
        if (config.claude_swiftlm_model.empty()) config.claude_swiftlm_model = d.swiftlm_chat_model;
        break;
      case VlmReseedDecision::repair_ollama:
      case VlmReseedDecision::repair_swiftlm:
        log::warn(kReseedTarget, "vlm_backend_reseed: repairing {} \xe2\x80\x94 setting backend={}, model={}",
                  d.kind == VlmReseedDecision::repair_ollama ? "Ollama backend with HF-shaped model"
                                                             : "Swiftlm backend with ollama-shaped model",
                  backend_word(d.backend), d.model);
        config.vlm_backend = d.backend;
        config.vlm_model = d.model;
        break;
      case VlmReseedDecision::ollama_only:
        log::warn(kReseedTarget,
                  "vlm_backend_reseed: '{}' is ollama-only (SwiftLM would hit a Hugging Face auth wall loading it) "
                  "\xe2\x80\x94 flipping backend to Ollama, keeping the model",
                  d.model);
        config.vlm_backend = models::VlmBackend::ollama;
        break;
      case VlmReseedDecision::consistent:
        log::info(kReseedTarget, "vlm_backend_reseed: config already consistent (backend={}, model={}), nothing to do",
                  backend_word(d.backend), d.model);
        break;
    }
    config.completed_migrations.emplace_back(kVlmReseedMarker);
    return true;
  });
}

Result<void> windows_gpu_transcription_step() {
  constexpr std::string_view kStep = "windows_gpu_transcription";
  return update_config_for_step(kStep, [](models::AppConfig& config) {
    if (has_marker(config, kWindowsGpuMarker)) return false;
    if (config.cpu_only_transcription) {
      log::info(kGpuTarget,
                "windows_gpu_transcription: clearing the stored cpu_only_transcription (the old x86_64 default); "
                "transcription will try the GPU (Vulkan) first");
      config.cpu_only_transcription = false;
    }
    config.completed_migrations.emplace_back(kWindowsGpuMarker);
    return true;
  });
}

void run_startup_migrations(const fs::path& registry_dir, std::uint16_t port, const MigrationSteps& steps) {
  if (steps.migrate_photo_urls) {
    if (auto r = steps.migrate_photo_urls(registry_dir, "photo_url_v1", port); !r) {
      log::warn(kStartupMigrationsLog, "Registry photo-URL migration failed: {}", r.error().display());
      eprint(fmt::format("warning: registry photo-URL migration failed ({})\n", r.error().display()));
    }
    if (auto r = steps.migrate_photo_urls(registry_dir, "photo_url_v2", port); !r) {
      log::warn(kStartupMigrationsLog, "Registry photo-URL v2 migration failed: {}", r.error().display());
      eprint(fmt::format("warning: registry photo-URL v2 migration failed ({})\n", r.error().display()));
    }
  }
  if (auto r = reseed_vlm_backend_step(steps); !r) {
    log::warn(kStartupMigrationsLog, "v0.11_vlm_backend_reseed migration failed: {}", r.error().display());
    eprint(fmt::format("warning: vlm_backend_reseed migration failed ({})\n", r.error().display()));
  }
  if (auto r = windows_gpu_transcription_step(); !r) {
    log::warn(kStartupMigrationsLog, "windows_gpu_transcription migration failed: {}", r.error().display());
  }
  // Captions stay on where a local model server program lies beside the daemon.
  if (auto r = local_ai_only_step(integrations::ollama::locate_ollama_binary().has_value()); !r) {
    log::warn(kStartupMigrationsLog, "local_ai_only_in_qm correction failed: {}", r.error().display());
  }
  if (steps.start_caption_unreachable_retry) steps.start_caption_unreachable_retry();
}

bool migrations_hold(const models::AppConfig& config, const MigrationSteps& steps, bool pre_onboarding) {
  if (models::needs_v3_folder_migration(config)) return true;
  if (scan_or_empty(steps, false).needs_migration) return true;
  return pre_onboarding;
}

bool check_pending_migrations(bool force_migrate, bool pre_onboarding, const MigrationSteps& steps,
                              const runtime::EventEmitter& emitter) {
  const models::AppConfig config = reload_or_default();
  const bool v3 = models::needs_v3_folder_migration(config);
  const V4MigrationPreview preview = scan_or_empty(steps, true);
  if (v3 || preview.needs_migration) {
    if (force_migrate) {
      eprint("--force-migrate: running pending migrations with defaults\n");
      // A run that failed may have left the vault half moved, whatever a
      // new scan then says: the workers wait for the wizard or a restart.
      if (preview.needs_migration && !run_forced_v4(preview, steps, emitter)) return true;
    } else {
      const std::string rule(62, '=');
      std::string banner = "\n" + rule + "\n";
      banner += "  Migrations pending \xe2\x80\x94 workers held until user acknowledges.\n";
      banner += fmt::format("  v3 needed: {}\n", v3);
      banner += fmt::format("  v4 needs migration: {}\n", preview.needs_migration);
      if (preview.needs_migration) {
        banner += fmt::format("    old folders: {}\n", preview.old_folders.size());
        banner += fmt::format("    legacy dirs: {}\n", preview.legacy_dirs.size());
        const bool inside = preview.recommended_primary_idx < preview.old_folders.size();
        banner += fmt::format(
            "    recommended primary: {}\n",
            inside ? log::quoted(preview.old_folders[preview.recommended_primary_idx].name) : std::string("none"));
      }
      banner += "  Launch the app to run the wizard, or re-invoke with --force-migrate.\n";
      banner += rule + "\n\n";
      eprint(banner);
    }
  }
  return migrations_hold(reload_or_default(), steps, pre_onboarding);
}

}  // namespace qm::daemon
