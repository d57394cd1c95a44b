// Starting a round again with the answers it asked for: through the round
// launcher with the answers as its note, or, when the launcher finds the
// round live after all, by typing them into that session. Only once a
// session is named are the cards stamped as taken; until then they stay
// open for another try.
//
//   ReviveEffects effects = default_revive_effects();
//   if (!revive_round_with_answers(vault, claude, emit, request, cards, effects)) hold_again(cards);
//
// Blocking (the launcher starts tmux and the agent): run it on a thread of
// its own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/integrations/rounds/launcher.h"
#include "core-lib/workers/questions/card_delivery.h"

namespace qm::workers::questions {

using EventSink = std::function<void(std::string_view event, json::Value payload)>;

struct ReviveEffects {
  std::function<Result<qm::rounds::SpawnedRound>(const qm::rounds::SpawnRequest&)> spawn;
  DeliveryEffects delivery;
};
ReviveEffects default_revive_effects();

// True when a session took the answers (every card then stamped
// `picked_up_at`, `taken_by_run` and `taken_on`); false when the round could
// not be started or reached (each case logged), leaving the cards untaken.
bool revive_round_with_answers(const std::filesystem::path& vault, const std::string& agent_program,
                               const EventSink& emit, const RevivalRequest& request,
                               const std::vector<std::filesystem::path>& cards, const ReviveEffects& effects);

}  // namespace qm::workers::questions
