// The small memories the round scheduler keeps while the daemon runs, so
// that a pass meeting the same situation every minute neither retries a
// start at once nor writes the same log line again.
//
//   if (!memory.hold_off.attempted_recently(id, now)) { start(); memory.hold_off.remember_attempt(id, now); }
//   memory.keepalive_line.log_if_changed("Map shop: could not book its next round: disk full");
//
// One SchedulerMemory lives as long as the scheduler (one per daemon); every
// part sits behind its own lock, held only for the read or the update.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm::workers::rounds {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kCronLog = "quillmoor::workers::dreamer_cron";
inline constexpr std::chrono::seconds kHoldOff{900};

// Per text key, when it was last marked; a key is held off for 900 seconds.
class HoldOffMemory {
 public:
  void remember_attempt(std::string_view key, SteadyTime now);
  bool attempted_recently(std::string_view key, SteadyTime now) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SteadyTime, std::less<>> marks_;
};

// Writes an information line only when it differs from the one this place
// wrote last. True when the line was written.
class RepeatFreeLog {
 public:
  bool log_if_changed(std::string line);

 private:
  std::mutex mutex_;
  std::optional<std::string> last_;
};

// A time that gates a repeated action: `pass` stores now and answers true
// unless the stored time is younger than `gap`.
class SpacedAction {
 public:
  bool pass(SteadyTime now, std::chrono::seconds gap);

 private:
  std::mutex mutex_;
  std::optional<SteadyTime> last_;
};

struct FailedMapStart {
  std::string slug;
  SteadyTime at;
};

struct SchedulerMemory {
  HoldOffMemory hold_off;
  RepeatFreeLog wakeups_line;
  RepeatFreeLog keepalive_line;

  std::mutex favour_mutex;
  std::optional<std::pair<std::string, std::string>> favour_line;  // subject, state

  SpacedAction open_ask_start;  // 300 s
  SpacedAction promised_scan;   // 600 s

  std::mutex bills_mutex;
  std::optional<std::int64_t> bills_day;  // days since 1970-01-01, local

  std::mutex failed_map_mutex;
  std::optional<FailedMapStart> failed_map;

  // Wake-ups whose round started but whose firing could not be recorded:
  // id -> the `at` that fired. Kept until the record is written, so such a
  // wake-up never starts a second round meanwhile.
  std::mutex unrecorded_mutex;
  std::map<std::string, std::string> unrecorded_fired;
};

}  // namespace qm::workers::rounds
