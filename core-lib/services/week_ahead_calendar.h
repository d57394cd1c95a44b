// The week-ahead round's calendar additions: the round proposes a week's
// events, the person says yes on one question card, and only then does the
// round learn which events it may add. A standing approval ("always for
// school and daycare dates") sets those dates aside from later cards.
//
//   auto proposed = propose_week_ahead_calendar(vault, Edition::Hearthly, questions, "2025-05-05",
//                                               "Family", events, asked_at);
//   ...  // the person answers the card
//   auto approved = approved_week_ahead_calendar(vault, Edition::Hearthly, "2025-05-05", "2025-05-06");
//   for (const CalendarEvent& e : approved->add) add_to_calendar(e);
//
// Failures are the texts the tool returns to the round.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/describe.h"
#include "base/edition.h"
#include "platform/error.h"

namespace qm::services {

struct CalendarEvent {
  std::string title;
  std::string start;  // YYYY-MM-DDTHH:MM, or YYYY-MM-DD all day
  std::optional<std::string> end;
  std::vector<std::uint32_t> alarms;  // minutes before the start
  std::string kind;
  bool operator==(const CalendarEvent&) const = default;
};

struct CalendarPlan {
  std::string week;
  std::string calendar;
  std::optional<std::string> card;
  std::vector<CalendarEvent> events;
  std::vector<CalendarEvent> preapproved;
};

struct ApprovedCalendar {
  std::vector<CalendarEvent> add;
  std::optional<std::string> their_words;
  std::vector<CalendarEvent> choose_from;
  std::string said;
};

struct ProposedCalendar {
  CalendarPlan plan;
  std::optional<std::filesystem::path> card;
};

inline constexpr std::string_view kStandingCalendarApproval =
    "- calendar: school and daycare dates are added without asking";

// Media/workstreams/week-ahead/<week>/calendar-adds.json under the vault.
std::filesystem::path calendar_adds_path(const std::filesystem::path& vault, std::string_view week);
// Notes/<edition>/workstreams/week-ahead under the vault.
std::filesystem::path week_ahead_dir(const std::filesystem::path& vault, base::Edition edition);
bool standing_approvals_text(const std::filesystem::path& vault, base::Edition edition);

// One card line's "Fri 9 May 08:15 Title (alarm 2 h before)".
std::string calendar_card_line(const CalendarEvent& event);

Result<ProposedCalendar> propose_week_ahead_calendar(const std::filesystem::path& vault, base::Edition edition,
                                                     const std::filesystem::path& questions, std::string_view week,
                                                     const std::optional<std::string>& calendar,
                                                     const std::vector<CalendarEvent>& events,
                                                     std::string_view asked_at);

Result<ApprovedCalendar> approved_week_ahead_calendar(const std::filesystem::path& vault, base::Edition edition,
                                                      std::string_view week, std::string_view said_on);

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::CalendarEvent> = record<services::CalendarEvent>(
    "CalendarEvent", field(&services::CalendarEvent::title, "title"), field(&services::CalendarEvent::start, "start"),
    field(&services::CalendarEvent::end, "end"), field(&services::CalendarEvent::alarms, "alarms").defaulted(),
    field(&services::CalendarEvent::kind, "kind").defaulted());
template <>
inline constexpr auto describe<services::CalendarPlan> = record<services::CalendarPlan>(
    "CalendarPlan", field(&services::CalendarPlan::week, "week"), field(&services::CalendarPlan::calendar, "calendar"),
    field(&services::CalendarPlan::card, "card"), field(&services::CalendarPlan::events, "events"),
    field(&services::CalendarPlan::preapproved, "preapproved"));
template <>
inline constexpr auto describe<services::ApprovedCalendar> =
    record<services::ApprovedCalendar>("ApprovedCalendar", field(&services::ApprovedCalendar::add, "add"),
                                       field(&services::ApprovedCalendar::their_words, "their_words").omit_if_none(),
                                       field(&services::ApprovedCalendar::choose_from, "choose_from").omit_if_empty(),
                                       field(&services::ApprovedCalendar::said, "said"));
}  // namespace qm::codec
