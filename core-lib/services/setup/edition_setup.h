// The household edition's set-up: every ticked line of the help list becomes
// a working set-up (its area runs here, its workstream exists, its regular
// wake-up is booked, and for a business the streams card is asked and the
// goal streams get their first jobs). What it cannot finish by itself it
// leaves to the `first-run` round: it says when such a round should start,
// waits between rounds and gives up after three, with a card to the person.
// It keeps no memory: everything is read from the vault on each run.
//
//   SetupStep step = edition_setup_pass(vault, Edition::Hearthly, round_live, local_now());
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/setup/setup_parts.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "core-lib/services/maps/wakeup_schedule.h"
#include "base/edition.h"
#include "decisions/help_list.h"

namespace qm::services {

// In the order of the scheduler's own step kinds.
enum class SetupStepKind { idle, wait, run_round, gave_up };
struct SetupAnswer {
  SetupStepKind kind = SetupStepKind::idle;
  std::vector<std::string> labels;  // gave_up: the parts not ready, in part order
  friend bool operator==(const SetupAnswer&, const SetupAnswer&) = default;
};

inline constexpr std::int64_t kSetupRoundGapSeconds = 600;
inline constexpr std::string_view kSetUpBy = "setting up what was ticked";
inline constexpr std::string_view kRegularTimeInstruction =
    "Your regular time: do this workstream's regular work now, as its charter says.";

// The kind of list to make: team when the workspace note names a workspace,
// business when the answered setup-business card says the computer is for
// work, personal otherwise.
decisions::HelpListKind setup_kind(const std::filesystem::path& vault);

// The list made from the person's first answer: the catalogue lines of the
// kind, ticked when the answer names them, then the answer's other lines,
// ticked; every catalogue key of the kind offered.
decisions::HelpList build_help_list(decisions::HelpListKind kind, std::string_view answer);

// Whether the "setting-up-not-finished" card (stem, text) was answered at or
// after `since`: status exactly "answered" and an `answered_at` that reads
// as a date and time with an offset, taken in the local zone.
bool setup_card_answered_since(const std::vector<CardText>& cards, const LocalTime& since);

SetupAnswer edition_setup_pass(const std::filesystem::path& vault, base::Edition edition, bool round_live,
                               const LocalTime& now);

}  // namespace qm::services
