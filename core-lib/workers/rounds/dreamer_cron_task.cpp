// The round scheduler as the daemon's worker "dreamer_cron": the worker's
// task owns the scheduler, whose thread does the work; when the task ends
// (the runtime stops), the scheduler stops with it.
#include <memory>

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/runtime/async.h"
#include "core-lib/workers/rounds/dreamer_cron.h"
#include "core-lib/workers/worker_starters.h"
#include "core-lib/workers/worker_task.h"

namespace qm::workers {

std::string round_agent_program(const WorkerContext& context) {
  if (!context.agent_program.empty()) return context.agent_program;
  const bool codex = agents::agent_harness() == models::AgentHarnessKind::codex;
  return agents::resolve_program(codex ? "codex" : "claude").value_or(codex ? "codex" : "claude");
}

WorkerHandle start_dreamer_cron(const WorkerContext& context) {
  rounds::CronOptions options;
  options.pass.vault = context.vault_root;
  // Each start looks the program up again.
  options.pass.agent_program = round_agent_program(context);
  options.pass.emit = emit_through(context);
  options.gate = context.gate;
  auto scheduler = std::make_shared<rounds::RoundScheduler>(std::move(options));
  return spawn_worker_task(*context.runtime, "dreamer_cron", own_threaded_worker(std::move(scheduler)));
}

}  // namespace qm::workers
