// The timers of the daemon's background workers, read once at the program's
// edge: the defaults are the daemon's, tests shorten them.
#pragma once

#include <chrono>

namespace qm::daemon {

struct WorkerTimers {
  std::chrono::milliseconds gpu_scan{10000};          // transcription scanner's rhythm
  std::chrono::milliseconds gpu_status{60000};        // GPU status logger
  std::chrono::milliseconds engine_stall{600000};     // speech engine silent this long: stalled
  std::chrono::milliseconds engine_ready{30000};      // speech engine's ready line
  std::chrono::milliseconds resource_pass{60000};     // resource monitor's pause
  std::chrono::milliseconds geocode_cycle{60000};     // geocoding processor's rhythm
  std::chrono::milliseconds feature_watch{5000};      // between looks for workers enabled later
  std::chrono::milliseconds caption_scan{30000};      // caption scanner's rhythm
  std::chrono::milliseconds triage_scan{15000};       // triage scanner's rhythm
  std::chrono::milliseconds caption_request{600000};  // one caption request to the model server
  std::chrono::milliseconds vault_sync_tick{5000};    // the vault sync worker's look for changes
  std::chrono::milliseconds vault_sync_quiet{10000};  // changes left alone this long are committed
};

}  // namespace qm::daemon
