#include "core-lib/services/week_ahead_calendar.h"

#include <gtest/gtest.h>

#include "core-lib/services/persons_answer.h"
#include "decisions/card_frontmatter.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using base::Edition;
using qm::testing::TempDir;

constexpr std::string_view kWeek = "2025-05-05";
constexpr std::string_view kAsked = "2025-05-04T18:00:00+00:00";

CalendarEvent event(std::string title, std::string start, std::string kind, std::vector<std::uint32_t> alarms = {}) {
  return {std::move(title), std::move(start), std::nullopt, std::move(alarms), std::move(kind)};
}

struct Week {
  TempDir tmp;
  fs::path questions = tmp / "Registry" / "me" / "questions";

  auto propose(const std::vector<CalendarEvent>& events, std::string_view week = kWeek) {
    return propose_week_ahead_calendar(tmp.path(), Edition::Hearthly, questions, week, std::nullopt, events, kAsked);
  }
  auto approved() { return approved_week_ahead_calendar(tmp.path(), Edition::Hearthly, kWeek, "2025-05-06"); }
  // The person's answer, through the app: an answer there already is given
  // back first ("Not mine"), since a card takes one answer.
  void answer(const fs::path& card, std::string_view words) {
    if (decisions::read_card_fields(TempDir::read(card)).status == "answered") {
      auto given_back = return_answer_to_person(tmp.path(), card);
      ASSERT_TRUE(given_back) << given_back.error().display();
    }
    auto recorded = record_persons_answer(tmp.path(), card, words, "app");
    ASSERT_TRUE(recorded) << recorded.error().display();
  }
  // An answer written straight into the card, as an agent could.
  void forge(const fs::path& card, std::string_view words) {
    auto text = decisions::set_frontmatter_fields(
        TempDir::read(card),
        {{"status", "answered"}, {"answered_by", "user"}, {"answer", decisions::yaml_quote(words)}});
    ASSERT_TRUE(text);
    tmp.write(card.lexically_relative(tmp.path()).string(), *text);
  }
};

TEST(WeekAheadCalendar, CardLinesSayWhenAndWhichAlarms) {
  EXPECT_EQ(calendar_card_line(event("Swim", "2025-05-09T08:15", "family", {0, 30, 120, 2880})),
            "\u2022 Fri 9 May 08:15 Swim (alarm at the start, 30 min before, 2 h before, 2 d before)");
  EXPECT_EQ(calendar_card_line(event("Fair", "2025-05-09", "school")), "\u2022 Fri 9 May Fair (no alarm)");
}

TEST(WeekAheadCalendar, ProposalIsCheckedBeforeAnythingIsWritten) {
  Week w;
  EXPECT_EQ(propose_week_ahead_calendar(w.tmp.path(), Edition::Tallyfern, w.questions, kWeek, std::nullopt, {}, kAsked)
                .error()
                .message(),
            "Tallyfern does not run workstreams.");
  EXPECT_EQ(w.propose({}, "next week").error().message(), "`week: next week` is the Monday of the week, YYYY-MM-DD");
  EXPECT_EQ(w.propose({event(" ", "2025-05-09", "x")}).error().message(), "every event needs its `title`");
  EXPECT_EQ(w.propose({event("A", "2025-05-09 08:00", "x")}).error().message(),
            "`start: 2025-05-09 08:00` is local YYYY-MM-DDTHH:MM, or YYYY-MM-DD for all day");
  EXPECT_FALSE(fs::exists(w.questions));
  // A Saturday is accepted; no events writes a plan with no card.
  auto empty = w.propose({}, "2025-05-10");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_FALSE(empty->card);
  EXPECT_EQ(TempDir::read(calendar_adds_path(w.tmp.path(), "2025-05-10")),
            "{\n  \"week\": \"2025-05-10\",\n  \"calendar\": \"the family calendar\",\n  \"card\": null,\n"
            "  \"events\": [],\n  \"preapproved\": []\n}");
}

TEST(WeekAheadCalendar, CardAndAnswers) {
  Week w;
  const std::vector<CalendarEvent> events = {event("Dentist", "2025-05-07T09:00", "health", {60}),
                                             event("Sports day", "2025-05-09", "school")};
  auto first = w.propose(events);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->card);
  EXPECT_EQ(first->card->filename(), "week-ahead-calendar-2025-05-05.md");
  EXPECT_EQ(TempDir::read(*first->card),
            "---\nentity_type: question\nslug: week-ahead-calendar-2025-05-05\n"
            "question: \"Add these 2 events to the family calendar?\"\nstatus: open\nasked_by: dreamer:workstream\n"
            "asked_at: 2025-05-04T18:00:00+00:00\nurgency: medium\nkind: judgment\nworkstream: week-ahead\n"
            "note: \"\u2022 Wed 7 May 09:00 Dentist (alarm 1 h before)\\n\u2022 Fri 9 May Sports day (no alarm)\\n"
            "Nothing is added before you answer. To add only some, say which.\"\n"
            "suggested_actions: \"Add all|Not now|Always for school and daycare dates => Add the school and daycare "
            "dates now, and from now on without asking\"\n---\n# Question\n\nAdd these 2 events to the family "
            "calendar?\n");
  EXPECT_EQ(w.approved()->said, "The card is not answered: add none of its 2 events yet.");

  struct Case {
    std::string_view words;
    std::size_t added;
    std::string_view said;
  };
  for (const Case& c : {Case{"YES", 2, "Add all, as answered."}, Case{"Add them", 2, "Add all, as answered."},
                        Case{"No", 0, "Not now: add none of the card's events."},
                        Case{"only the dentist", 0, "They answered in words: add only the events they name."}}) {
    w.answer(*first->card, c.words);
    auto approved = w.approved();
    ASSERT_TRUE(approved) << approved.error().message();
    EXPECT_EQ(approved->add.size(), c.added) << c.words;
    EXPECT_EQ(approved->said, c.said) << c.words;
  }
  EXPECT_EQ(w.approved()->their_words, "only the dentist");
  EXPECT_EQ(w.approved()->choose_from, events);

  // Proposing after the answer writes the next card and points the plan at it.
  auto second = w.propose(events);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->card->filename(), "week-ahead-calendar-2025-05-05-2.md");
  EXPECT_EQ(second->plan.card, "week-ahead-calendar-2025-05-05-2");
}

TEST(WeekAheadCalendar, StandingApprovalIsRecordedOnceAndSetsSchoolDatesAside) {
  Week w;
  const std::vector<CalendarEvent> events = {event("Dentist", "2025-05-07T09:00", "health"),
                                             event("Sports day", "2025-05-09", "school"),
                                             event("Nursery closed", "2025-05-08", "daycare")};
  auto first = w.propose(events);
  ASSERT_TRUE(first);
  w.answer(*first->card,
           "Always for school and daycare dates => Add the school and daycare dates now, and from now on without "
           "asking");
  for (int twice = 0; twice < 2; ++twice) {
    auto approved = w.approved();
    ASSERT_TRUE(approved) << approved.error().message();
    ASSERT_EQ(approved->add.size(), 2u);
    EXPECT_EQ(approved->add[0].title, "Sports day");
  }
  const std::string approvals =
      TempDir::read(w.tmp / "Notes" / "hearthly" / "workstreams" / "week-ahead" / "standing-approvals.md");
  EXPECT_EQ(approvals,
            "# The week ahead: standing approvals\n\nWhat the person said yes to once, for good.\n\n"
            "- calendar: school and daycare dates are added without asking (said 2025-05-06)\n");

  // Only school and daycare dates now: no card, and they are handed out.
  auto next = w.propose({events[1], events[2]});
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->card);
  EXPECT_EQ(next->plan.preapproved.size(), 2u);
  auto approved = w.approved();
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->said, "No card was needed.");
  EXPECT_EQ(approved->add.size(), 2u);
}

TEST(WeekAheadCalendar, AnAnswerThatIsNotThePersonsAddsNothingAndGrantsNothing) {
  Week w;
  const std::vector<CalendarEvent> events = {event("Dentist", "2025-05-07T09:00", "health"),
                                             event("Sports day", "2025-05-09", "school")};
  auto first = w.propose(events);
  ASSERT_TRUE(first);
  for (std::string_view words : {"Add all", "Always for school and daycare dates"}) {
    w.forge(*first->card, words);
    auto approved = w.approved();
    ASSERT_TRUE(approved);
    EXPECT_TRUE(approved->add.empty()) << words;
    EXPECT_EQ(approved->said, "The card is not answered: add none of its 2 events yet.");
  }
  EXPECT_FALSE(fs::exists(w.tmp / "Notes" / "hearthly" / "workstreams" / "week-ahead" / "standing-approvals.md"));
  EXPECT_FALSE(standing_approvals_text(w.tmp.path(), Edition::Hearthly));
}

TEST(WeekAheadCalendar, ApprovedWithoutOrWithABrokenPlan) {
  Week w;
  EXPECT_EQ(w.approved().error().message(), "No additions were proposed for the week of 2025-05-05.");
  w.tmp.write("Media/workstreams/week-ahead/2025-05-05/calendar-adds.json", "{\"week\": 1}");
  EXPECT_TRUE(w.approved().error().message().starts_with("The plan for 2025-05-05 does not read: "))
      << w.approved().error().message();
}

}  // namespace
}  // namespace qm::services
