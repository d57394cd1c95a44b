#include "core-lib/workers/time_rollup_processor.h"

#include <fmt/core.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "core-lib/services/time_logs/time_log_generator.h"
#include "base/log.h"
#include "base/log_rate.h"

namespace qm::workers {

using time_logs::kRollupLogTarget;

void time_rollup_pass(TimeRollupState& state, const std::filesystem::path& notes_dir,
                      const runtime::EventEmitter* emitter) {
  const bool force = state.first_pass;
  state.first_pass = false;
  log::debug(kRollupLogTarget, "Time Rollup Processor: Scanning for data.json files...");
  std::vector<time_logs::DataFileStamp> inventory =
      time_logs::data_file_inventory(notes_dir / time_logs::kParsedTimeLogsFolder);
  if (!force && state.remembered && *state.remembered == inventory) {
    const std::string idle = fmt::format("unchanged ({} time logs)", inventory.size());
    if (base::should_log_again("time_rollups.idle", idle))
      log::info(kRollupLogTarget, "Time Rollup Processor: {} \xe2\x80\x94 nothing to regenerate", idle);
    return;
  }
  Result<time_logs::RollupCounts> built = time_logs::generate_time_rollups(notes_dir);
  if (!built) {
    log::error(kRollupLogTarget, "Time Rollup Processor error: {}", built.error().display());
    return;
  }
  state.remembered = std::move(inventory);
  const auto [written, unchanged] = *built;
  if (written > 0) {
    log::info(kRollupLogTarget, "Time Rollup Processor: wrote {} of {} rollup files ({} unchanged)", written,
              written + unchanged, unchanged);
    if (emitter) emitter->emit("time-rollups-updated", json::Value(static_cast<unsigned long long>(written)));
  } else if (force) {
    log::info(kRollupLogTarget, "Time Rollup Processor: {} rollup files verified, all current", unchanged);
  } else {
    log::debug(kRollupLogTarget, "Time Rollup Processor: inputs changed, {} rollup files unchanged", unchanged);
  }
}

std::chrono::milliseconds time_rollup_interval() {
  if (const char* text = std::getenv("QM_TIME_ROLLUP_INTERVAL_MS")) {
    std::uint64_t ms = 0;
    const std::string_view v(text);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    if (ec == std::errc() && end == v.data() + v.size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kTimeRollupInterval;
}

}  // namespace qm::workers
