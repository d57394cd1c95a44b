// The pass that carries the edition's set-up forward (the first round for
// the person's first cards) and starts one workstream round for each
// workstream whose card the person answered. The decisions belong to the
// edition's set-up and work-streams services; this pass hands them the facts
// and carries their answers out.
//
//   setup_and_streams_pass(context, edition_setup_services());
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/edition_in_force.h"
#include "core-lib/workers/rounds/round_passes.h"

namespace qm::workers::rounds {

inline constexpr std::string_view kWorkstreamNote =
    "Started for the person's answer on this workstream's card: it is in your backlog of answers.";

enum class SetupStepKind { idle, wait, run_round, gave_up };
struct SetupStep {
  SetupStepKind kind = SetupStepKind::idle;
  std::vector<std::string> labels;  // gave_up: the parts still not set up
};

// The edition's services the pass asks, each for the edition given.
struct SetupServices {
  std::function<SetupStep(const std::filesystem::path& vault, base::Edition, bool first_run_live,
                          const services::LocalTime& now)>
      setup_step;
  std::function<void(const std::filesystem::path& vault, const std::vector<std::string>& labels)>
      raise_not_finished_card;
  std::function<void(const std::filesystem::path& vault, base::Edition, const services::LocalTime& now)>
      record_setup_round;
  std::function<std::vector<std::string>(const std::filesystem::path& vault, base::Edition,
                                         const std::optional<std::filesystem::path>& questions,
                                         const services::LocalTime& now)>
      work_streams;
};

// The scheduler's own edition: the desktop product's.
inline constexpr base::Edition kSchedulerEdition = base::edition_in_force();

// The services of this build. Set-up and work streams are the household
// edition's; for every other edition they answer that there is nothing to do.
SetupServices edition_setup_services();

// The active identity's questions folder of the configured vault.
std::optional<std::filesystem::path> vault_questions_dir(const PassContext& context);

void setup_and_streams_pass(const PassContext& context, const SetupServices& services,
                            base::Edition edition = kSchedulerEdition);

}  // namespace qm::workers::rounds
