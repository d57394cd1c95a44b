// One pass of the `time_rollup_processor` worker: a cheap inventory of the
// data files under "<notes>/parsed-time-logs" (paths, sizes, modification
// times; no contents), and a rollup run only when that inventory differs
// from the one taken before the last successful run, or on the first pass.
// A run that wrote files publishes "time-rollups-updated" with their number.
//
//   TimeRollupState state;                       // lives as long as the worker
//   time_rollup_pass(state, notes_dir, emitter); // every 30 seconds
//
// A failed run keeps the remembered inventory, so the next pass runs again.
// The pass blocks (file work); the worker runs it on the blocking pool.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/time_logs/time_rollups.h"

namespace qm::workers {

inline constexpr std::chrono::seconds kTimeRollupInterval{30};

struct TimeRollupState {
  std::optional<std::vector<time_logs::DataFileStamp>> remembered;
  bool first_pass = true;
};

void time_rollup_pass(TimeRollupState& state, const std::filesystem::path& notes_dir,
                      const runtime::EventEmitter* emitter);

// The pause between passes: QM_TIME_ROLLUP_INTERVAL_MS when set, else 30 s.
std::chrono::milliseconds time_rollup_interval();

}  // namespace qm::workers
