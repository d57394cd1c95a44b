// Request bodies of the breadcrumb routes: a manual import, a source's switch,
// and the days of a phone's health data (`PhoneHealthBody`, with its days,
// workouts and spans). POST /breadcrumbs/sources takes a whole
// `BreadcrumbSource` (config_sources.h). The daemon only reads these; an
// optional field is none when absent or null and may be left off the end of
// the array form.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// POST /breadcrumbs/sync: none imports from every source.
struct SyncBody {
  std::optional<std::string> source_id;
  friend bool operator==(const SyncBody&, const SyncBody&) = default;
};

// POST /breadcrumbs/sources/:id/toggle.
struct ToggleBody {
  bool enabled = false;
  friend bool operator==(const ToggleBody&, const ToggleBody&) = default;
};

// One workout of a day of form 1. Times are RFC 3339 texts with an offset.
struct PhoneHealthWorkout {
  std::string type;
  std::string start;
  std::string end;
  std::optional<std::int64_t> distance_m;
  std::optional<std::int64_t> kcal;
  friend bool operator==(const PhoneHealthWorkout&, const PhoneHealthWorkout&) = default;
};

// One event of a day of form 2 ("mood", "asleep", "workout", ...). An empty
// `end` makes the event end when it began.
struct Span {
  std::string kind;
  std::string start;
  std::string end;
  std::optional<std::string> type;
  std::optional<std::int64_t> distance_m;
  std::optional<std::int64_t> kcal;
  std::optional<std::array<double, 2>> route_start;
  std::optional<std::array<double, 2>> route_end;
  std::optional<double> valence;
  std::vector<std::string> labels;
  std::vector<std::string> about;
  std::optional<bool> daily;
  std::optional<double> value;
  friend bool operator==(const Span&, const Span&) = default;
};

// One calendar day: form 1 (`v` 1, the default) a summary, form 2 the day's
// signals in five-minute slots. `date` is "%Y-%m-%d", `tz` a sign and four
// digits; the route refuses days it cannot use.
struct PhoneHealthDay {
  std::uint32_t v = 1;
  std::string date;
  std::string tz;
  std::optional<std::int64_t> steps;
  std::optional<std::int64_t> distance_m;
  std::optional<std::int64_t> active_kcal;
  std::optional<std::int64_t> sleep_minutes;
  std::optional<std::string> sleep_start;
  std::optional<std::string> sleep_end;
  std::optional<std::int64_t> resting_hr;
  std::vector<PhoneHealthWorkout> workouts;
  std::map<std::string, std::vector<std::array<double, 2>>> sums;    // [minute, amount]
  std::map<std::string, std::vector<std::array<double, 3>>> levels;  // [minute, average, highest]
  std::vector<Span> spans;
  friend bool operator==(const PhoneHealthDay&, const PhoneHealthDay&) = default;
};

// POST /breadcrumbs/apple-health/days.
struct PhoneHealthBody {
  std::vector<PhoneHealthDay> days;
  friend bool operator==(const PhoneHealthBody&, const PhoneHealthBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::SyncBody> =
    record<models::SyncBody>("SyncBody", field(&models::SyncBody::source_id, "source_id").defaulted());
template <>
inline constexpr auto describe<models::ToggleBody> =
    record<models::ToggleBody>("ToggleBody", field(&models::ToggleBody::enabled, "enabled"));
template <>
inline constexpr auto describe<models::PhoneHealthWorkout> = record<models::PhoneHealthWorkout>(
    "PhoneHealthWorkout", field(&models::PhoneHealthWorkout::type, "type"),
    field(&models::PhoneHealthWorkout::start, "start"), field(&models::PhoneHealthWorkout::end, "end"),
    field(&models::PhoneHealthWorkout::distance_m, "distance_m").defaulted(),
    field(&models::PhoneHealthWorkout::kcal, "kcal").defaulted());
template <>
inline constexpr auto describe<models::Span> = record<models::Span>(
    "Span", field(&models::Span::kind, "kind"), field(&models::Span::start, "start"),
    field(&models::Span::end, "end").defaulted(), field(&models::Span::type, "type").defaulted(),
    field(&models::Span::distance_m, "distance_m").defaulted(), field(&models::Span::kcal, "kcal").defaulted(),
    field(&models::Span::route_start, "route_start").defaulted(),
    field(&models::Span::route_end, "route_end").defaulted(), field(&models::Span::valence, "valence").defaulted(),
    field(&models::Span::labels, "labels").defaulted(), field(&models::Span::about, "about").defaulted(),
    field(&models::Span::daily, "daily").defaulted(), field(&models::Span::value, "value").defaulted());
template <>
inline constexpr auto describe<models::PhoneHealthDay> = record<models::PhoneHealthDay>(
    "PhoneHealthDay", field(&models::PhoneHealthDay::v, "v").defaulted([] { return std::uint32_t{1}; }),
    field(&models::PhoneHealthDay::date, "date"), field(&models::PhoneHealthDay::tz, "tz"),
    field(&models::PhoneHealthDay::steps, "steps").defaulted(),
    field(&models::PhoneHealthDay::distance_m, "distance_m").defaulted(),
    field(&models::PhoneHealthDay::active_kcal, "active_kcal").defaulted(),
    field(&models::PhoneHealthDay::sleep_minutes, "sleep_minutes").defaulted(),
    field(&models::PhoneHealthDay::sleep_start, "sleep_start").defaulted(),
    field(&models::PhoneHealthDay::sleep_end, "sleep_end").defaulted(),
    field(&models::PhoneHealthDay::resting_hr, "resting_hr").defaulted(),
    field(&models::PhoneHealthDay::workouts, "workouts").defaulted(),
    field(&models::PhoneHealthDay::sums, "sums").defaulted(),
    field(&models::PhoneHealthDay::levels, "levels").defaulted(),
    field(&models::PhoneHealthDay::spans, "spans").defaulted());
template <>
inline constexpr auto describe<models::PhoneHealthBody> =
    record<models::PhoneHealthBody>("PhoneHealthBody", field(&models::PhoneHealthBody::days, "days"));
QM_CODEC_COMPILED_ONCE(models::SyncBody);
QM_CODEC_COMPILED_ONCE(models::ToggleBody);
QM_CODEC_COMPILED_ONCE(models::PhoneHealthWorkout);
QM_CODEC_COMPILED_ONCE(models::Span);
QM_CODEC_COMPILED_ONCE(models::PhoneHealthDay);
QM_CODEC_COMPILED_ONCE(models::PhoneHealthBody);

}  // namespace qm::codec
