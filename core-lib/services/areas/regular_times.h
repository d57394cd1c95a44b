// The regular times at which a workstream of the Hearthly set-up works by
// itself (weekly, monthly or daily), the next moment each one falls on, and
// the test whether a workstream has its wake-up. Local date-times are the
// wake-ups' own (`LocalTime`, written in the minute form "%Y-%m-%dT%H:%M"
// by `write_minute_time`).
//
//   LocalTime at = next_regular_time(RegularTime::MondayEight, local_now());   // strictly after now
#pragma once

#include <filesystem>
#include <string_view>

#include "core-lib/services/wakeup_schedule.h"

namespace qm::services {

enum class RegularTime { SaturdayNine, MondayEight, MonthlyFirst, DailyEight, None };

// "weekly, Saturdays at 09:00" ...; empty for None.
std::string_view regular_time_words(RegularTime time);
// "weekly", "monthly", "daily"; empty for None.
std::string_view regular_time_repeat(RegularTime time);

// The next moment after `now` (taken in whole seconds). Not for None.
LocalTime next_regular_time(RegularTime time, const LocalTime& now);

bool has_workstream_wakeup(const std::filesystem::path& vault, std::string_view workstream);

inline constexpr std::string_view kRegularTimeInstruction =
    "Your regular time: do this workstream's regular work now, as its charter says.";
inline constexpr std::string_view kSetUpCreatedBy = "setting up what was ticked";

}  // namespace qm::services
