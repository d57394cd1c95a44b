#include "core-lib/services/areas/regular_times.h"

#include "core-lib/services/wakeups.h"
#include "core-lib/utils/civil_days.h"

namespace qm::services {

namespace {

constexpr std::int64_t kHour = 3600;

// 0 Monday ... 6 Sunday; 1970-01-01 was a Thursday.
int weekday_of(std::int64_t days) { return static_cast<int>(((days % 7) + 7 + 3) % 7); }

// The next `weekday` (0 Monday) at `hour`: today when it is that day and the
// hour has not come yet.
LocalTime next_weekday_at(const LocalTime& now, int weekday, int hour) {
  std::int64_t days = now.days + (weekday - weekday_of(now.days) + 7) % 7;
  if (days == now.days && now.seconds >= hour * kHour) days += 7;
  return {days, hour * kHour};
}

}  // namespace

std::string_view regular_time_words(RegularTime time) {
  switch (time) {
    case RegularTime::SaturdayNine: return "weekly, Saturdays at 09:00";
    case RegularTime::MondayEight: return "weekly, Mondays at 08:00";
    case RegularTime::MonthlyFirst: return "monthly, the 1st at 08:00";
    case RegularTime::DailyEight: return "daily at 08:00";
    case RegularTime::None: break;
  }
  return "";
}

std::string_view regular_time_repeat(RegularTime time) {
  switch (time) {
    case RegularTime::SaturdayNine:
    case RegularTime::MondayEight: return "weekly";
    case RegularTime::MonthlyFirst: return "monthly";
    case RegularTime::DailyEight: return "daily";
    case RegularTime::None: break;
  }
  return "";
}

LocalTime next_regular_time(RegularTime time, const LocalTime& now) {
  switch (time) {
    case RegularTime::SaturdayNine: return next_weekday_at(now, 5, 9);
    case RegularTime::MondayEight: return next_weekday_at(now, 0, 8);
    case RegularTime::DailyEight:
      return now.seconds < 8 * kHour ? LocalTime{now.days, 8 * kHour} : LocalTime{now.days + 1, 8 * kHour};
    case RegularTime::MonthlyFirst: {
      const utils::CivilDay today = utils::civil_from_days(now.days);
      if (today.day == 1 && now.seconds < 8 * kHour) return {now.days, 8 * kHour};
      const bool december = today.month == 12;
      return {utils::days_from_civil(december ? today.year + 1 : today.year, december ? 1 : today.month + 1, 1),
              8 * kHour};
    }
    case RegularTime::None: break;
  }
  return now;
}

bool has_workstream_wakeup(const std::filesystem::path& vault, std::string_view workstream) {
  for (const auto& w : read_wakeups(vault)) {
    if (w.cadence == "workstream" && w.map && *w.map == workstream) return true;
  }
  return false;
}

}  // namespace qm::services
