// The starters of the workers whose tasks are built in Asio files: the
// manager's table names them here without bringing Asio in. A new worker adds
// its line here and its row in manager.cpp.
#pragma once

#include "core-lib/workers/worker_context.h"

namespace qm::workers {

// resource_monitor_task.cpp: one pass a minute (context.resource_pass).
WorkerHandle start_resource_monitor(const WorkerContext& context);
// rounds/dreamer_cron_task.cpp: the round scheduler on its own thread.
WorkerHandle start_dreamer_cron(const WorkerContext& context);
// The coding agent the rounds start: the context's, else the harness's
// program as found now (looked up quietly: a machine without the agent is
// told so when a round is asked for).
std::string round_agent_program(const WorkerContext& context);

// questions/questions_watcher_task.cpp: the questions watcher on its own thread.
WorkerHandle start_questions_watcher(const WorkerContext& context);

// The hourly utility round (utility_round_task.cpp).
WorkerHandle start_utility_round(const WorkerContext& context);

// breadcrumb_processor.cpp: the hourly import of breadcrumb sources.
WorkerHandle start_breadcrumb_processor(const WorkerContext& context);

// time_rollup_task.cpp: the time-tracking rollups, checked every 30 seconds.
WorkerHandle start_time_rollup_processor(const WorkerContext& context);

}  // namespace qm::workers

namespace qm::vault_sync {

// vault_sync/start.cpp: the worker on a thread of its own (every git step
// blocks); the handle's flag is set when it ends with a start-up failure.
workers::WorkerHandle start_vault_sync_worker(const workers::WorkerContext& context);

}  // namespace qm::vault_sync
