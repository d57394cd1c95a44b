#include "core-lib/daemon/routes/round_trigger_reply.h"

#include "codec/codec.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core/models/session_replies.h"

namespace qm::daemon {

json::Value round_trigger_reply(const agents::TriggerOutcome& outcome) {
  using What = agents::TriggerOutcome::What;
  models::TriggerReply reply;
  reply.ok = outcome.ok();
  if (outcome.what == What::consent_pending) reply.refused = std::string(services::kConsentPending);
  if (outcome.cadence) {
    reply.cadence = *outcome.cadence;
    reply.map = outcome.map ? json::Value(*outcome.map) : json::Value();
  }
  reply.session = outcome.session;
  if (const std::string_view word = agents::trigger_outcome_word(outcome.what); !word.empty())
    reply.outcome = std::string(word);
  (outcome.ok() ? reply.message : reply.error) = outcome.text;
  return codec::to_json_value(reply);
}

}  // namespace qm::daemon
