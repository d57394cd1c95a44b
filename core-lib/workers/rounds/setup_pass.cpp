#include "core-lib/workers/rounds/setup_pass.h"

#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/services/setup/work_streams_pass.h"
#include "core-lib/services/setup/edition_setup.h"
#include "core-lib/services/setup/help_list_file.h"
#include "core-lib/services/setup/setup_record.h"
#include "base/log.h"
#include "core-lib/vault/question_cards.h"

namespace qm::workers::rounds {

SetupServices edition_setup_services() {
  return {
      .setup_step =
          [](const std::filesystem::path& vault, base::Edition edition, bool live, const services::LocalTime& now) {
            auto answer = services::edition_setup_pass(vault, edition, live, now);
            return SetupStep{static_cast<SetupStepKind>(answer.kind), std::move(answer.labels)};
          },
      .raise_not_finished_card = services::raise_not_finished_card,
      .record_setup_round = services::record_setup_round,
      .work_streams =
          [](const std::filesystem::path& vault, base::Edition edition,
             const std::optional<std::filesystem::path>& questions, const services::LocalTime& now) {
            services::WorkStreamsPassHooks hooks;
            hooks.live_round = [](std::string_view workstream) {
              return agents::find_live_round_session("workstream", std::nullopt, std::string(workstream)).has_value();
            };
            return services::work_streams_pass(vault, edition, questions, now, hooks);
          },
  };
}

std::optional<std::filesystem::path> vault_questions_dir(const PassContext& c) {
  const auto config = c.load_config();
  if (!config) return std::nullopt;
  return vault::active_questions_dir(*config);
}

void setup_and_streams_pass(const PassContext& c, const SetupServices& s, base::Edition edition) {
  if (demo_household_present(c.vault)) return;
  // One time for every step of the pass.
  const services::LocalTime now = local_time_of(c.clock.system());
  const bool first_run_live = c.find_live("first-run", std::nullopt, std::nullopt).has_value();
  const SetupStep step = s.setup_step(c.vault, edition, first_run_live, now);
  if (step.kind == SetupStepKind::gave_up) s.raise_not_finished_card(c.vault, step.labels);
  if (step.kind == SetupStepKind::run_round) {
    if (auto started = start_round(c, {.cadence = "first-run"})) {
      log::info(kCronLog, "Setting up: started the round for the first cards: {}", started->said());
    } else {
      log::warn(kCronLog, "Setting up: could not start the round: {}", started.error().display());
    }
    // A failed start counts as an attempt too: the limits on rounds hold.
    s.record_setup_round(c.vault, edition, now);
  }
  for (const std::string& name : s.work_streams(c.vault, edition, vault_questions_dir(c), now)) {
    auto started = start_round(c, {.cadence = "workstream", .note = std::string(kWorkstreamNote), .map = name});
    if (started) {
      log::info(kCronLog, "Work streams: started `{}` for the answer on its card: {}", name, started->said());
    } else {
      log::warn(kCronLog, "Work streams: could not start `{}`: {}", name, started.error().display());
    }
  }
}

}  // namespace qm::workers::rounds
