#include "core-lib/daemon/routes/round_trigger_reply.h"

#include "core-lib/services/consent/consent_gate.h"

namespace qm::daemon {

json::Value round_trigger_reply(const agents::TriggerOutcome& outcome) {
  using What = agents::TriggerOutcome::What;
  json::Value o = json::Value::object();
  o["ok"] = outcome.ok();
  if (outcome.what == What::consent_pending) o["refused"] = std::string(services::kConsentPending);
  if (outcome.cadence) {
    o["cadence"] = *outcome.cadence;
    o["map"] = outcome.map ? json::Value(*outcome.map) : json::Value();
  }
  if (outcome.session) o["session"] = *outcome.session;
  if (const std::string_view word = agents::trigger_outcome_word(outcome.what); !word.empty()) o["outcome"] = word;
  o[outcome.ok() ? "message" : "error"] = outcome.text;
  return o;
}

}  // namespace qm::daemon
