// The start-up migration pass and the pending-migration hold. After the HTTP
// API is up and the index is built, the daemon brings older configurations up
// to date, one independent step after another (a failure is a warning), then
// checks whether a layout migration the person must acknowledge is pending.
// While one is (or before onboarding has finished) the workers are held and
// the set-up gate waits; with --force-migrate the v4 layout migration runs
// with default choices.
//
//   MigrationSteps steps = migration_steps();
//   run_startup_migrations(registry, port, steps);
//   bool held = check_pending_migrations(force_migrate, pre_onboarding, steps, emitter);
//
// The data migrations themselves plug in through MigrationSteps; a step that
// is not built into this program is skipped (and so never marked done).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/daemon/state/config_steps.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/services/migrations/v4_run.h"
#include "core-lib/services/migrations/v4_scan.h"
#include "core-lib/services/migrations/vlm_reseed.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::string_view kVlmReseedMarker = migrations::kVlmReseed;
inline constexpr std::string_view kWindowsGpuMarker = migrations::kWindowsGpu;

using migrations::LegacyDirInfo;
using migrations::OldFolderInfo;
using migrations::V4MigrationPreview;
using migrations::V4RunBody;
using migrations::VlmReseedDecision;

// The data migrations the pass and the hold run (migration_steps() gives this
// build's; tests replace single steps).
struct MigrationSteps {
  // Rewrites old photo URLs in the registry's notes ("photo_url_v1", "photo_url_v2").
  std::function<Result<void>(const std::filesystem::path& registry, std::string_view id, std::uint16_t port)>
      migrate_photo_urls;
  // Decides the reseed from the raw config.json text, the record, the memory
  // in GiB and the processor flag.
  std::function<VlmReseedDecision(std::string_view raw, const models::AppConfig&, std::uint64_t ram_gb,
                                  bool apple_silicon)>
      reseed_vlm_backend;
  // Starts the caption retry in the background; not waited for.
  std::function<void()> start_caption_unreachable_retry;
  std::function<Result<V4MigrationPreview>()> scan_v4_layout;
  // The scan's needs_migration alone (the setup gate's repeated check).
  std::function<Result<bool>()> v4_needs_migration;
  // Moves the vault into the v4 layout (identity and source made sure of,
  // "migration-progress" from "preparing" to "complete"); a summary.
  std::function<Result<std::string>(const V4RunBody&, const runtime::EventEmitter&)> run_v4_migration;
  // The primary folder of a v4 run that was interrupted, to finish it with
  // the same choice.
  std::function<std::optional<std::string>()> interrupted_v4_primary;
};

// The steps built into this program.
MigrationSteps migration_steps();

// The pass: photo URLs (twice), the vision back-end reseed, the GPU
// transcription switch, the local-AI-only correction, the caption retry.
void run_startup_migrations(const std::filesystem::path& registry_dir, std::uint16_t port, const MigrationSteps& steps);

// The pass's own steps, each loading and saving the configuration.
Result<void> reseed_vlm_backend_step(const MigrationSteps& steps);
Result<void> windows_gpu_transcription_step();

// The check after the pass (banner or forced v4 run) and the hold decision:
// true when the workers must wait.
bool check_pending_migrations(bool force_migrate, bool pre_onboarding, const MigrationSteps& steps,
                              const runtime::EventEmitter& emitter);

// The hold conditions alone, from a fresh reading of the configuration.
bool migrations_hold(const models::AppConfig& config, const MigrationSteps& steps, bool pre_onboarding);

}  // namespace qm::daemon
