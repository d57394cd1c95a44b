// Parameter records of the calendar tools.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// week_ahead_calendar
struct WeekAheadCalendarParams {
  std::string action;
  std::string week;
  std::optional<std::string> calendar;
  std::optional<json::Value> events;
};

// month_timeline
struct MonthTimelineParams {
  std::string month;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::WeekAheadCalendarParams> = record<models::WeekAheadCalendarParams>(
    "WeekAheadCalendarParams",
    field(&models::WeekAheadCalendarParams::action, "action")
        .describe("`propose` (list the events you want to add and ask the person on one card) or `approved` (what you\n"
                  "may add now: add exactly these, and nothing before the card is answered)."),
    field(&models::WeekAheadCalendarParams::week, "week").describe("The Monday of the week, `YYYY-MM-DD`."),
    field(&models::WeekAheadCalendarParams::calendar, "calendar")
        .defaulted()
        .describe(
            "`propose`: the calendar's name as the person knows it (`Family`). Defaults to \"the family calendar\"."),
    field(&models::WeekAheadCalendarParams::events, "events")
        .defaulted()
        .describe(
            "`propose`: the events, each {\"title\", \"start\": \"YYYY-MM-DDTHH:MM\" or \"YYYY-MM-DD\",\n"
            "\"end\" (optional), \"alarms\": [minutes before], \"kind\": school|daycare|health|family|work|other}."));

template <>
inline constexpr auto describe<models::MonthTimelineParams> = record<models::MonthTimelineParams>(
    "MonthTimelineParams", field(&models::MonthTimelineParams::month, "month").describe("The month, `YYYY-MM`."));

QM_CODEC_COMPILED_ONCE(models::WeekAheadCalendarParams);
QM_CODEC_COMPILED_ONCE(models::MonthTimelineParams);

}  // namespace qm::codec
