#include "core-lib/workers/gpu_loop_context.h"

#include "core-lib/services/transcription/transcription_workflow.h"

namespace qm::workers {

std::string_view outcome_word(GpuJobOutcome::Kind kind) {
  switch (kind) {
    case GpuJobOutcome::Kind::success:
      return "success";
    case GpuJobOutcome::Kind::skipped:
      return "skipped";
    case GpuJobOutcome::Kind::failed:
      return "failed";
  }
  return "failed";
}

void refresh_gpu_row(const GpuLoopContext& ctx, const std::filesystem::path& note) {
  if (!ctx.index) return;
  {
    auto guard = ctx.index->blocking_read();
    if (!*guard) return;
    services::refresh_index_entry(note, guard->get());
  }
  if (ctx.emitter) ctx.emitter->emit("timeline-updated", json::Value::object());
}

}  // namespace qm::workers
