// The ticked lines of the household help list as set-up parts: for each, the
// workstream meant for it, whether that workstream exists, whether its
// regular wake-up is booked, and whether its first question was asked.
//
//   for (const SetupPart& part : collect_work_streams(vault, Edition::Hearthly, list)) ...
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/maps/wakeup_schedule.h"
#include "base/edition.h"
#include "decisions/help_list.h"

namespace qm::services {

enum class WakeState { not_set, set, not_needed };

struct SetupPart {
  std::string label{};
  std::string name{};  // the workstream meant for it
  std::string area{};  // the area's display name
  std::string purpose{};
  bool from_catalogue = false;
  decisions::HelpCadenceKind regular_time = decisions::HelpCadenceKind::other;  // other: none
  std::optional<std::string> workstream{};
  bool first_question_asked = false;
  WakeState wake = WakeState::not_needed;
  friend bool operator==(const SetupPart&, const SetupPart&) = default;
};

// A regular time's words ("weekly, Mondays at 08:00", ...); empty for none.
std::string_view regular_time_words(decisions::HelpCadenceKind time);
// Its repeat word ("weekly", "monthly", "daily"); empty for none.
std::string_view regular_time_repeat(decisions::HelpCadenceKind time);
bool has_regular_time(decisions::HelpCadenceKind time);
// The next moment a regular time falls on, strictly after `now` (whole
// seconds): Saturdays 09:00, Mondays 08:00, the 1st at 08:00 or daily 08:00.
// Not asked for a part without a regular time.
LocalTime next_regular_time(decisions::HelpCadenceKind time, const LocalTime& now);
// The week ahead's: the coming Saturday at 09:00; a Saturday from 09:00 on,
// the one a week later.
LocalTime next_saturday_nine(const LocalTime& now);

std::vector<SetupPart> collect_work_streams(const std::filesystem::path& vault, base::Edition edition,
                                            const decisions::HelpList& list);

bool part_ready(const SetupPart& part);
std::size_t count_ready_parts(const std::vector<SetupPart>& parts);

}  // namespace qm::services
