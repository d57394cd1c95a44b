#include "core-lib/workers/questions/revive.h"

#include "base/log.h"
#include "base/text.h"

namespace qm::workers::questions {

namespace fs = std::filesystem;

ReviveEffects default_revive_effects() {
  return ReviveEffects{.spawn = [](const qm::rounds::SpawnRequest& r) { return qm::rounds::spawn_dreamer_session(r); },
                       .delivery = default_delivery_effects()};
}

bool revive_round_with_answers(const fs::path& vault, const std::string& agent_program, const EventSink& emit,
                               const RevivalRequest& request, const std::vector<fs::path>& cards,
                               const ReviveEffects& effects) {
  qm::rounds::SpawnRequest spawn{.vault = vault,
                                 .agent_program = agent_program,
                                 .note = revive_prompt(cards),
                                 .period = request.period,
                                 .map = request.slug,
                                 .cadence = request.cadence,
                                 .emit = emit};
  auto said = effects.spawn(spawn);
  if (!said) {
    log::warn(kWatcherLog, "Failed to revive dreamer session for '{}': {}", request.cadence, said.error().display());
    return false;
  }
  const std::string session(base::trim(said->session));
  const auto now = [&] { return effects.delivery.now ? effects.delivery.now() : std::chrono::system_clock::now(); };
  if (said->how == qm::rounds::SpawnedRound::How::spawned && !session.empty()) {
    // The answers went in with the round's first prompt.
    for (const fs::path& card : cards) stamp_picked_up(card, session, now(), false);
    return true;
  }
  if (session.empty()) {
    log::warn(kWatcherLog, "Revived '{}' but its session was not named ({}); the answer is not recorded as taken",
              request.cadence, said->said());
    return false;
  }
  const std::string& running = session;
  // The launcher adopts a live round without typing notes into it.
  std::vector<fs::path> told;
  std::string joined;
  for (const fs::path& card : cards) {
    auto message = card_answer_message(card);
    if (!message) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += *message;
    told.push_back(card);
  }
  if (told.empty()) return true;
  if (auto typed = effects.delivery.send_text(running, joined); !typed) {
    log::warn(kWatcherLog, "Revive for '{}' found {} running, and the answer could not be typed into it: {}",
              request.cadence, running, typed.error().display());
    return false;
  }
  log::info(kWatcherLog, "Revive for '{}' found {} running; the answer went into {}", request.cadence, running,
            running);
  for (const fs::path& card : told) stamp_picked_up(card, running, now(), true);
  return true;
}

}  // namespace qm::workers::questions
