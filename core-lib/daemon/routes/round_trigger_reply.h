// The HTTP reply of a round trigger, made from what the trigger did. Routes
// that trigger a round (POST /dreamer/trigger, a studio's message, an area's
// run) answer with it or carry it in their own answer.
//
//   json::Value reply = round_trigger_reply(agents::trigger_round(trigger));
//
// The object: "ok", and "cadence" and "map" (null when none) once the
// trigger read its round, "session" when it found a live one, "outcome",
// and the text as "message" or, when not ok, "error". The consent gate's
// refusal is its own: {"ok": false, "refused": "consent-pending", "error"}.
#pragma once

#include "codec/json_value.h"
#include "core-lib/integrations/rounds/note_delivery.h"

namespace qm::daemon {

json::Value round_trigger_reply(const agents::TriggerOutcome& outcome);

}  // namespace qm::daemon
