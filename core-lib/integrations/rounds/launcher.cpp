#include "core-lib/integrations/rounds/launcher.h"

#include "core-lib/integrations/agents/note_delivery.h"
#include "core-lib/integrations/agents/round_start.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/utils/log.h"
#include "core/models/dreamer_cadence.h"

namespace qm::rounds {

namespace {
constexpr std::string_view kLog = "quillmoor::workers::dreamer_cron";
}

// The first form of the launcher: cadence check, adoption, consent gate and
// start, with the note (or a one-line instruction) as the whole prompt.
Result<std::string> spawn_dreamer_session(const SpawnRequest& r) {
  const auto cadence = models::parse_cadence(r.cadence);
  if (!cadence) {
    log::warn(kLog, "Refusing unknown dreamer cadence {}: add an arm to parse_cadence", r.cadence);
    return fail("unknown dreamer cadence " + r.cadence);
  }
  const auto name = models::cadence_name(*cadence);
  if (auto live = agents::find_live_round_session(r.cadence, r.period, r.map)) {
    log::info(kLog, "Dreamer trigger for {} adopted live session {} instead of spawning a second", name, *live);
    return std::string(kAlreadyRunning) + *live;
  }
  if (auto refused = services::consent_gate(r.vault); !refused) return fail(refused.error());
  auto emit = [&](std::string_view event, json::Value payload) {
    if (r.emit) r.emit(event, std::move(payload));
    else runtime::emit_event(event, std::move(payload));
  };
  json::Value started = json::Value::object();
  started["cadence"] = std::string(name);
  emit("dreamer-started", std::move(started));
  const std::string key = models::round_key(models::cadence_word(*cadence), r.period, r.map);
  const std::string prompt = r.note ? *r.note : "Run the " + std::string(models::cadence_word(*cadence)) + " round.";
  auto session = agents::start_round_session(r.agent_program, key, prompt, r.vault);
  if (!session) return fail(session.error());
  emit("dreamer-spawned", json::Value(*session));
  log::info(kLog, "Dreamer session spawned: {}", *session);
  return std::string(kSessionSpawned) + *session;
}

}  // namespace qm::rounds
