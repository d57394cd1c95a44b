// The two time-log workers.
//
// `time_logs_source_watcher` parses every time-log note of "<notes>/time-logs"
// at start, then re-parses each note written or changed once it has been
// quiet for two seconds.
//
// `time_logs_watcher` watches "<notes>/parsed-time-logs": a data file that
// changed has its index rows replaced about 30 seconds after its last change
// (QM_TIME_ENTRIES_DELAY_MS overrides the delay) and "timeline-updated" is
// sent; it waits for the folder to appear.
//
// Each worker owns its folder watcher: when the worker's task ends or the
// runtime stops, the watcher's thread ends and its inotify instance closes.
#pragma once

#include "core-lib/workers/worker_context.h"

namespace qm::workers {

WorkerHandle start_time_logs_source_watcher(const WorkerContext& context);
WorkerHandle start_time_logs_watcher(const WorkerContext& context);

}  // namespace qm::workers
