// The job that starts a round for an HTTP request: it announces the start
// on the event bus, calls the launcher, types the person's note into the
// round when the launcher found it running already, announces the outcome
// and answers the request, which waits a bounded time.
//
//   auto answer = spawn_trigger_job({.request = {...}, .note = "look at March"});
//   if (answer.wait_for(20s) == std::future_status::ready) reply(answer.get());
//   // else the job runs on to its end; its events still go out
#pragma once

#include <future>
#include <optional>
#include <string>

#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/integrations/rounds/launcher.h"
#include "platform/error.h"

namespace qm::rounds {

struct TriggerJob {
  SpawnRequest request;                            // its cadence names the events
  std::optional<std::string> note = std::nullopt;  // typed into a round already running
  std::string note_prefix = std::string(agents::kUserNotePrefix);
};

// Runs the job to its end: the launcher's outcome, or its failure (the reply
// text of a failure is its display form, causes included).
Result<SpawnedRound> run_trigger_job(const TriggerJob& job);
// Runs the job on the blocking pool; never cancelled.
std::shared_future<Result<SpawnedRound>> spawn_trigger_job(TriggerJob job);

// The round that follows a period close: an "after-close" round of the
// period, its instruction the period's facts brief. A failed start is only
// logged (nothing retries it); the launcher's outcome otherwise.
Result<SpawnedRound> run_after_close_round_job(SpawnRequest request);
// Runs it on the blocking pool.
void spawn_after_close_round_job(SpawnRequest request);

}  // namespace qm::rounds
