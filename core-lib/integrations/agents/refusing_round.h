// The round behind a refused agent request, for the round-permission cards:
// the agent's session id leads to the round's multiplexer session, whose
// name gives the round's cadence, period and slug.
//
//   raise_round_permission_cards(vault, questions, locale, true, refusing_round);
#pragma once

#include <optional>
#include <string_view>

#include "core-lib/services/round_permissions/card_pass.h"

namespace qm::agents {

std::optional<services::round_permissions::RefusingRound> refusing_round(std::string_view agent_session_id);

}  // namespace qm::agents
