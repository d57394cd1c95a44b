#include "core-lib/workers/manager.h"

#include <algorithm>
#include <array>

#include "base/log.h"
#include "core-lib/workers/dropped_file_watchers.h"
#include "core-lib/workers/geocoding.h"
#include "core-lib/workers/media_watcher.h"
#include "core-lib/workers/metadata_enrichment.h"
#include "core-lib/workers/reconciler.h"
#include "core-lib/workers/rollup_workers.h"
#include "core-lib/workers/time_log_workers.h"
#include "core-lib/workers/worker_starters.h"

namespace qm::workers {

namespace {

// A worker plugs in by putting its starter beside its name.
constexpr std::array<WorkerEntry, 17> kWorkers = {{
    {"voice_watcher", start_voice_watcher},
    {"media_watcher", start_media_watcher},
    {"vault_sync", vault_sync::start_vault_sync_worker},
    {"photo_watcher", start_photo_watcher},
    {"reconciler", reconciler::start_reconciler},
    {"time_logs_source_watcher", start_time_logs_source_watcher},
    {"time_logs_watcher", start_time_logs_watcher},
    {"time_rollup_processor", start_time_rollup_processor},
    {"dreamer_cron", start_dreamer_cron},
    {"utility_claude_cron", start_utility_round},
    {"questions_watcher", start_questions_watcher},
    {"rollup_watcher", rollups::start_rollup_watcher},
    {"rollup_processor", rollups::start_rollup_processor},
    {"geocoding_processor", geocoding::start_geocoding_processor},
    {"metadata_enrichment_processor", enrichment::start_metadata_enrichment_processor},
    {"breadcrumb_processor", start_breadcrumb_processor},
    {"resource_monitor", start_resource_monitor},
}};

constexpr std::array<std::string_view, 2> kRunElsewhere = {"whisper_processor", "vlm_processor"};

const WorkerEntry* find(std::string_view name) {
  auto it = std::find_if(kWorkers.begin(), kWorkers.end(), [&](const WorkerEntry& e) { return e.name == name; });
  return it == kWorkers.end() ? nullptr : &*it;
}

}  // namespace

std::span<const WorkerEntry> worker_table() { return kWorkers; }

bool worker_is_built(std::string_view name) {
  const WorkerEntry* entry = find(name);
  return entry != nullptr && entry->start != nullptr;
}

bool worker_runs_elsewhere(std::string_view name) {
  return std::find(kRunElsewhere.begin(), kRunElsewhere.end(), name) != kRunElsewhere.end();
}

std::optional<WorkerHandle> start_worker(std::string_view name, const WorkerContext& context) {
  if (const WorkerEntry* entry = find(name)) {
    // Nothing can run without a runtime to spawn on.
    if (entry->start == nullptr || context.runtime == nullptr) return std::nullopt;
    return entry->start(context);
  }
  if (worker_runs_elsewhere(name)) return std::nullopt;
  log::error(kManagerLogTarget, "Unknown worker name: {}", name);
  return std::nullopt;
}

}  // namespace qm::workers
