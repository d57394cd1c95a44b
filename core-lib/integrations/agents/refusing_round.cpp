#include "core-lib/integrations/agents/refusing_round.h"

#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/transcripts.h"

namespace qm::agents {

std::optional<services::round_permissions::RefusingRound> refusing_round(std::string_view agent_session_id) {
  auto session = session_for_agent_session_id(agent_session_id);
  if (!session) return std::nullopt;
  services::round_permissions::RefusingRound round{*session, {}, {}, {}};
  if (auto parsed = parse_round_session_name(*session)) {
    round.cadence = parsed->cadence;
    round.period = parsed->period;
    round.slug = parsed->slug;
  }
  return round;
}

}  // namespace qm::agents
