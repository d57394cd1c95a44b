// One event of the week-ahead calendar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

struct CalendarEvent {
  std::string title;
  std::string start;
  std::optional<std::string> end;
  std::vector<std::uint32_t> alarms;
  std::string kind;
  friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::CalendarEvent> = record<models::CalendarEvent>(
    "CalendarEvent", field(&models::CalendarEvent::title, "title"), field(&models::CalendarEvent::start, "start"),
    field(&models::CalendarEvent::end, "end").defaulted(), field(&models::CalendarEvent::alarms, "alarms").defaulted(),
    field(&models::CalendarEvent::kind, "kind").defaulted());

QM_CODEC_COMPILED_ONCE(models::CalendarEvent);

}  // namespace qm::codec
