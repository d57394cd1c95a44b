#include "core-lib/services/registry_index/maintenance.h"

#include "core-lib/services/registry_index/plan_statistics.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"

namespace qm::index {

namespace {
constexpr std::chrono::seconds kCheckpointInterval{30};
}

Result<std::uint64_t> reset_stale_processing(RegistryIndex& index) {
  auto db = index.lock();
  const auto start = std::chrono::steady_clock::now();
  constexpr std::string_view kResets[] = {
      "UPDATE registry_items SET audio_status = 'pending' WHERE audio_status = 'processing'",
      "UPDATE registry_items SET visual_status = 'pending' WHERE visual_status = 'processing'",
      "UPDATE registry_items SET status = 'pending' WHERE status = 'processing'",
  };
  std::uint64_t counts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (auto r = db->execute(kResets[i]); !r) return fail(r.error());
    counts[i] = static_cast<std::uint64_t>(db->changes());
  }
  const std::uint64_t total = counts[0] + counts[1] + counts[2];
  log::info(kLogTarget, "Reset stale processing entries: audio={}, visual={}, status={} (total={}) in {}", counts[0],
            counts[1], counts[2], total, format_elapsed(std::chrono::steady_clock::now() - start));
  if (total > 0) checkpoint_wal(*db);
  return total;
}

void checkpoint_if_due(RegistryIndex& index, Connection& connection, std::chrono::steady_clock::time_point now) {
  if (!index.claim_checkpoint(now, kCheckpointInterval)) return;
  // Rows written one at a time grow the index too: the planner's statistics
  // are looked at on the same pace. Outside a transaction only.
  if (connection.autocommit()) {
    if (auto r = refresh_statistics_if_due(connection); !r)
      log::warn(kLogTarget, "Could not gather the query planner's statistics: {}", r.error().display());
  }
  checkpoint_wal(connection);
}

}  // namespace qm::index
