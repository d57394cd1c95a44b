// The questions watcher as the daemon's worker "questions_watcher": the
// worker's task owns the watcher, whose thread does the work (its passes
// block on files, tmux and the index); when the task ends, the watcher stops.
#include <memory>

#include "core-lib/runtime/async.h"
#include "core-lib/workers/questions/questions_watcher.h"
#include "core-lib/workers/worker_starters.h"
#include "core-lib/workers/worker_task.h"

namespace qm::workers {

WorkerHandle start_questions_watcher(const WorkerContext& context) {
  questions::WatcherOptions options{
      .registry = context.registry_dir, .index = context.registry_index, .gate = context.gate};
  options.emit = emit_through(context);
  options.on_answered_card = context.on_answered_card;
  auto watcher = std::make_shared<questions::QuestionsWatcher>(std::move(options));
  return spawn_worker_task(*context.runtime, "questions_watcher", own_threaded_worker(std::move(watcher)));
}

}  // namespace qm::workers
