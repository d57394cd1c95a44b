// The week-ahead calendar plan kept in a week's calendar-adds.json: the
// events the person is asked about on one question card (`card`, the card's
// id) and those a standing approval already covers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/calendar_event.h"

namespace qm::models {

struct CalendarPlan {
  std::string week;  // the Monday, YYYY-MM-DD
  std::string calendar;
  std::optional<std::string> card;
  std::vector<CalendarEvent> events;
  std::vector<CalendarEvent> preapproved;
  friend bool operator==(const CalendarPlan&, const CalendarPlan&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::CalendarPlan> = record<models::CalendarPlan>(
    "CalendarPlan", field(&models::CalendarPlan::week, "week"), field(&models::CalendarPlan::calendar, "calendar"),
    field(&models::CalendarPlan::card, "card").defaulted(), field(&models::CalendarPlan::events, "events"),
    field(&models::CalendarPlan::preapproved, "preapproved").defaulted());

QM_CODEC_COMPILED_ONCE(models::CalendarPlan);

}  // namespace qm::codec
