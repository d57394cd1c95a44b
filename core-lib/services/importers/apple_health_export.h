// Reading an Apple Health export (export.xml, plain or inside the zip the
// Health app writes) into one record per local day: five-minute series of
// summed quantities and of heart and sound levels, the resting heart rate,
// and the day's spans (sleep, workouts with their routes, drinks, falls,
// hygiene events, mindful sessions).
//
//   Result<std::vector<HealthDay>> days = read_apple_health_export("/exports/export.zip");
//
// Rules a caller must know:
// - One streaming pass in bounded memory: records are never kept, only the
//   per-day aggregates. An XML error part-way ends the reading there with a
//   warning; the days read up to it are given back.
// - A zip's export.xml is parsed as it is expanded, never stored; a member
//   that expands past `bounds` (size, or ratio to its compressed size) is
//   refused ("Refused to extract: …"). One reading of a file at a time: a
//   second one while the first runs is refused ("Apple Health export is
//   already being imported: <path>"). Route files are read only by names
//   that stay inside the export's folder or archive.
// - Blocking; run it on the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/zip_archive.h"
#include "core/models/breadcrumb_bodies.h"
#include "platform/error.h"

namespace qm::services::importers {

inline constexpr std::string_view kAppleHealthLogTarget = "quillmoor::services::importers::apple_health";

// One local day of health data. Slot keys are minutes after local midnight
// (multiples of 5); levels hold (average, highest).
struct HealthDay {
  std::string date;  // "YYYY-MM-DD"
  std::string tz;    // "+0100"; "+0000" when nothing gave an offset
  std::optional<std::int64_t> resting_hr;
  std::vector<models::Span> spans;
  std::map<std::string, std::map<std::int64_t, double>> sums;
  std::map<std::string, std::map<std::int64_t, std::pair<double, double>>> levels;
  friend bool operator==(const HealthDay&, const HealthDay&) = default;
};

// An export date "2024-03-10 07:15:00 +0100": the local day, the instant and
// the offset text (colons removed, not checked).
struct HealthDate {
  std::string day;
  std::int64_t instant = 0;
  std::string offset;
  friend bool operator==(const HealthDate&, const HealthDate&) = default;
};
std::optional<HealthDate> parse_health_date(std::string_view text);

// Metres for distances, minutes for times, milligrams for grams; 1 otherwise.
double unit_factor(std::string_view unit);

// A number of a GPX track point's tag: lat="52.52".
std::optional<double> gpx_attribute(std::string_view tag, std::string_view name);

// What a reading left out. A summed or level sample (steps, distances,
// heart rate, sound) whose interval covers more than a day is refused, not
// spread over its five-minute slots, and counted here and in one warning.
struct HealthExportTally {
  std::uint64_t refused_samples = 0;
};

// Gives the days one at a time, in date order, once the whole export is
// read; only the compact per-day aggregates are held until then.
Result<HealthExportTally> read_apple_health_export(const std::string& path,
                                                   const std::function<void(HealthDay&&)>& on_day,
                                                   const base::ExpansionBounds& bounds = {});
Result<std::vector<HealthDay>> read_apple_health_export(const std::string& path,
                                                        const base::ExpansionBounds& bounds = {});

}  // namespace qm::services::importers
