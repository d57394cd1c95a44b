// Booking, cancelling and advancing wake-ups, and the first words of the
// rounds they start. Every input is checked before anything is written and a
// wrong one is answered with one sentence, which the scheduling tool hands
// back to the agent as it stands.
//
//   auto booked = schedule_wakeup(vault, Edition::Tallyfern, {.at = "2026-11-02", .instruction = "..."},
//                                 local_now(), checks);
//   ... the scheduler starts the round of a due wake-up, then
//   advance_wakeup(vault, *booked, now);   // gone when once, else the next time after now
//
// All times are the computer's local wall-clock time, without zone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/edition.h"
#include "core/models/wakeup_record.h"
#include "decisions/maps/map_records.h"
#include "platform/error.h"

namespace qm::services {

// A local date and time: days since 1970-01-01 and seconds into the day.
struct LocalTime {
  std::int64_t days = 0;
  std::int64_t seconds = 0;
  friend auto operator<=>(const LocalTime&, const LocalTime&) = default;
};

LocalTime local_now();
// "%Y-%m-%dT%H:%M", nothing after the minutes.
std::optional<LocalTime> parse_minute_time(std::string_view text);
std::string write_minute_time(const LocalTime& time);

inline constexpr std::string_view kKeepaliveInstruction =
    "Your last round of this map ended leaving no card for the person and no next round booked. Look at the map "
    "again: leave the next move as a card the person can say yes to, or, when there is truly nothing to ask yet, "
    "book this map's next round with `schedule_round` (`map`, `at`, and a `reason` the person reads on Home).";
inline constexpr std::string_view kKeepaliveReason = "no next step was given";

std::optional<models::Repeat> parse_repeat(std::string_view text);
// The round an edition runs when a wake-up names none.
std::optional<std::string_view> edition_round(base::Edition edition);

struct WakeupRequest {
  std::string at;
  std::string repeat;
  std::string cadence;
  std::optional<std::string> map;
  std::string instruction;
  std::optional<std::string> created_by;
};

// What the caller accepts as a cadence and as a map (each asked only of a
// given, trimmed value).
struct WakeupChecks {
  std::function<bool(std::string_view)> cadence;
  std::function<bool(std::string_view)> map;
};

Result<models::Wakeup> schedule_wakeup(const std::filesystem::path& vault, base::Edition edition,
                                       const WakeupRequest& request, const LocalTime& now, const WakeupChecks& checks);
// The map's next growth round at the next 07:00, booked by the system.
Result<models::Wakeup> book_keepalive_wakeup(const std::filesystem::path& vault, std::string_view map,
                                             const LocalTime& now);
Result<models::Wakeup> cancel_wakeup(const std::filesystem::path& vault, std::string_view id);
// After a round was started for a due wake-up: a `once` wake-up is removed,
// a repeating one moves to its first time strictly after `now`.
Result<void> advance_wakeup(const std::filesystem::path& vault, const models::Wakeup& wakeup, const LocalTime& now);

// The first words of a round woken by a wake-up, and of a growth round woken
// by steps its map's rounds promised to do themselves.
std::string wakeup_prompt(const models::Wakeup& wakeup);
std::string promised_steps_prompt(const std::vector<decisions::maps::AgentStepDue>& steps);

// The promised steps that already woke a round ("<file>|<due>"), kept beside
// the wake-ups; a missing or damaged file reads as none.
std::filesystem::path promised_steps_path(const std::filesystem::path& vault);
std::set<std::string> read_promised_steps(const std::filesystem::path& vault);
Result<void> write_promised_steps(const std::filesystem::path& vault, const std::set<std::string>& keys);

}  // namespace qm::services
