#include "core-lib/services/importers/apple_health.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <system_error>

#include "core-lib/services/breadcrumb_trails.h"
#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/health_day_lines.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::services::importers {
namespace fs = std::filesystem;

namespace {

std::optional<std::int64_t> health_instant(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Result<base::UtcTime> t = base::parse_rfc3339(*text, base::Rfc3339::strict);
  if (!t) return std::nullopt;
  return t->seconds;
}

std::string clock(std::int64_t t, std::int64_t offset) {
  std::int64_t s = (t + offset) % 86400;
  if (s < 0) s += 86400;
  return fmt::format("{:02}:{:02}", s / 3600, s % 3600 / 60);
}

// The lines of a day of the first form (day totals); none when refused.
std::optional<std::vector<models::BreadcrumbEntry>> totals_day(const models::PhoneHealthDay& d) {
  if (d.tz.size() != 5) return std::nullopt;
  const std::optional<std::int64_t> days = date_day_number(d.date);
  if (!days) return std::nullopt;
  const std::int64_t offset = parse_utc_offset(d.tz);
  const std::int64_t midnight = *days * 86400 - offset;
  HealthDay day;
  day.date = d.date;
  day.tz = d.tz;
  std::vector<models::BreadcrumbEntry> out;
  if (d.steps) out.push_back(health_entry(day, midnight, "Steps", 0, fmt::format("Steps: {} (day total)", *d.steps)));
  if (d.distance_m) {
    out.push_back(health_entry(
        day, midnight, "Distance", 0,
        fmt::format("Distance: {:.2f}km walking and running (day total)", static_cast<double>(*d.distance_m) / 1000)));
  }
  if (d.active_kcal) {
    out.push_back(health_entry(day, midnight, "Active Energy", 0,
                               fmt::format("Active Energy: {}kcal (day total)", *d.active_kcal)));
  }
  if (d.resting_hr) {
    out.push_back(
        health_entry(day, midnight, "Resting Heart Rate", 0, fmt::format("Resting Heart Rate: {} bpm", *d.resting_hr)));
  }
  if (d.sleep_minutes) {
    const std::optional<std::int64_t> start = health_instant(d.sleep_start), end = health_instant(d.sleep_end);
    const std::string range = start && end ? fmt::format("{}-{} ", clock(*start, offset), clock(*end, offset)) : "";
    const double hours = static_cast<double>(*d.sleep_minutes) / 60;
    out.push_back(health_entry(day, start.value_or(midnight), "Sleep", hours,
                               fmt::format("Sleep: {}({:.1f}h asleep)", range, hours)));
  }
  for (const models::PhoneHealthWorkout& w : d.workouts) {
    const std::optional<std::int64_t> start = health_instant(w.start);
    if (!start) continue;
    const std::int64_t end = health_instant(w.end).value_or(*start);
    const std::int64_t minutes =
        end > *start ? static_cast<std::int64_t>(std::round(static_cast<double>(end - *start) / 60)) : 0;
    std::string parts = fmt::format("{}min", minutes);
    if (w.distance_m) parts += fmt::format(", {:.2f}km", static_cast<double>(*w.distance_m) / 1000);
    if (w.kcal) parts += fmt::format(", {}kcal", *w.kcal);
    std::string label(base::trim(w.type));
    if (label.empty()) label = "Workout";
    out.push_back(health_entry(day, *start, label, static_cast<double>(minutes) / 60,
                               fmt::format("{}: {}-{} ({})", label, clock(*start, offset), clock(end, offset), parts)));
  }
  std::ranges::stable_sort(out, {}, &models::BreadcrumbEntry::ts);
  return out;
}

}  // namespace

std::optional<HealthDay> phone_day_to_health_day(const models::PhoneHealthDay& d) {
  if (d.v != 2 || d.tz.size() != 5 || !date_day_number(d.date)) return std::nullopt;
  HealthDay day;
  day.date = d.date;
  day.tz = d.tz;
  day.resting_hr = d.resting_hr;
  day.spans = d.spans;
  for (const auto& [key, slots] : d.sums) {
    auto& series = day.sums[key];
    for (const auto& [minute, amount] : slots) series[static_cast<std::int64_t>(minute)] = amount;
  }
  for (const auto& [key, slots] : d.levels) {
    auto& series = day.levels[key];
    for (const auto& [minute, average, highest] : slots) series[static_cast<std::int64_t>(minute)] = {average, highest};
  }
  return day;
}

PhoneDayEntries iphone_day_entries(const std::vector<models::PhoneHealthDay>& days) {
  PhoneDayEntries out;
  for (const models::PhoneHealthDay& d : days) {
    if (d.v == 1) {
      std::optional<std::vector<models::BreadcrumbEntry>> lines = totals_day(d);
      if (!lines) {
        ++out.refused;
        continue;
      }
      out.entries.insert(out.entries.end(), lines->begin(), lines->end());
    } else if (std::optional<HealthDay> day = phone_day_to_health_day(d)) {
      std::vector<models::BreadcrumbEntry> lines = health_day_entries(*day);
      out.entries.insert(out.entries.end(), lines.begin(), lines.end());
      if (std::string table = five_minute_table(*day); !table.empty()) out.tables[day->date] = std::move(table);
    } else {
      ++out.refused;
    }
  }
  return out;
}

Result<PhoneDaysWritten> write_iphone_health_days(const std::vector<models::PhoneHealthDay>& days,
                                                  std::string_view identity_id, const BreadcrumbFolders& folders) {
  PhoneDayEntries lines = iphone_day_entries(days);
  // A day sent again replaces that day; the other days stay.
  Result<std::uint64_t> written =
      merge_breadcrumb_entries(lines.entries, lines.tables, iphone_health_source(identity_id), folders, "health");
  if (!written) return fail(std::move(written.error()));
  return PhoneDaysWritten{.entries = *written, .refused = lines.refused};
}

Result<std::uint64_t> import_apple_health_export(const models::BreadcrumbSource& source,
                                                 const models::breadcrumb::AppleHealthExport& kind,
                                                 const BreadcrumbFolders& folders) {
  std::error_code ec;
  (void)fs::status(kind.path, ec);
  if (ec || !fs::exists(kind.path, ec)) return fail(fmt::format("Apple Health export not found: {}", kind.path));
  // Each day is turned into its lines and table as it comes, so only one
  // day's series are held at a time.
  std::vector<models::BreadcrumbEntry> entries;
  BreadcrumbDayExtras tables;
  Result<HealthExportTally> read = read_apple_health_export(kind.path, [&](HealthDay&& day) {
    std::vector<models::BreadcrumbEntry> lines = health_day_entries(day);
    entries.insert(entries.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    if (std::string table = five_minute_table(day); !table.empty()) tables[day.date] = std::move(table);
  });
  if (!read) return fail(std::move(read.error()));
  std::ranges::stable_sort(entries, {}, &models::BreadcrumbEntry::ts);
  return write_breadcrumb_entries(entries, tables, source, folders, "health");
}

}  // namespace qm::services::importers
