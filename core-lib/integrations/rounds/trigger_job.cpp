#include "core-lib/integrations/rounds/trigger_job.h"

#include <memory>

#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/runtime/background.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/studios/favour_asks.h"
#include "base/log.h"

namespace qm::rounds {

namespace {
constexpr std::string_view kTriggerJobLog = "quillmoor::workers::dreamer_cron";
}

Result<SpawnedRound> run_trigger_job(const TriggerJob& job) {
  const SpawnRequest& r = job.request;
  auto emit = [&](std::string_view event, json::Value payload) {
    if (r.emit)
      r.emit(event, std::move(payload));
    else
      runtime::emit_event(event, std::move(payload));
  };
  json::Value started = json::Value::object();
  started["cadence"] = r.cadence;
  emit("dreamer-trigger-started", std::move(started));
  auto spawned = spawn_dreamer_session(r);
  if (!spawned) {
    log::error(kTriggerJobLog, "Dreamer trigger failed (cadence={}): {}", r.cadence, spawned.error().display());
    json::Value failed = json::Value::object();
    failed["cadence"] = r.cadence;
    failed["error"] = spawned.error().message();
    emit("dreamer-trigger-error", std::move(failed));
    return spawned;
  }
  if (job.note && spawned->how == SpawnedRound::How::already_running) {
    const std::string& session = spawned->session;
    if (auto typed = agents::type_note_into_session(session, *job.note, job.note_prefix); !typed) {
      log::error(kTriggerJobLog, "Could not deliver the person's note into {}: {}", session, typed.error().display());
    }
  }
  json::Value complete = json::Value::object();
  complete["cadence"] = r.cadence;
  complete["message"] = spawned->said();
  emit("dreamer-trigger-complete", std::move(complete));
  return spawned;
}

std::shared_future<Result<SpawnedRound>> spawn_trigger_job(TriggerJob job) {
  auto answer = std::make_shared<std::promise<Result<SpawnedRound>>>();
  std::shared_future<Result<SpawnedRound>> future = answer->get_future().share();
  runtime::spawn_blocking([job = std::move(job), answer] {
    try {
      answer->set_value(run_trigger_job(job));
    } catch (...) {
      answer->set_value(fail("the round trigger stopped unexpectedly"));
    }
  });
  return future;
}

Result<SpawnedRound> run_after_close_round_job(SpawnRequest request) {
  const std::string period = request.period.value_or("");
  request.cadence = "after-close";
  request.era.reset();
  request.map.reset();
  request.note = services::favour_ask_facts_brief(request.vault, period);
  auto spawned = spawn_dreamer_session(request);
  if (!spawned) {
    log::warn(kTriggerJobLog, "Failed to spawn the after-close session for {}: {}", period, spawned.error().message());
  }
  return spawned;
}

void spawn_after_close_round_job(SpawnRequest request) {
  runtime::spawn_blocking([request = std::move(request)] {
    try {
      (void)run_after_close_round_job(request);
    } catch (...) {
      log::warn(kTriggerJobLog, "Failed to spawn the after-close session for {}: it stopped unexpectedly",
                request.period.value_or(""));
    }
  });
}

}  // namespace qm::rounds
