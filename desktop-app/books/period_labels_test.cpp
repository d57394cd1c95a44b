#include "desktop-app/books/period_labels.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "desktop-app/testing/english.h"

namespace qm::desktop {
namespace {

TEST(PeriodLabels, KeysReadAsMonthsQuartersAndYearsOrStayAsTheyAre) {
  struct Case {
    std::string key;
    bool short_form;
    std::string label;
  } cases[] = {
      {"2025-03", false, "March 2025"}, {"2025-03", true, "March"},
      {" 2025-Q2 ", false, "Q2 2025"},  {"2025-q3", true, "Q3 2025"},
      {"2025-q5", false, "2025-q5"},    {"2025-13", false, "2025-13"},
      {"2025", false, "2025"},          {"   ", false, "   "},
      {"0999-03", false, "March 999"},  {"2025-03-01", false, "2025-03-01"},
      {"2025-3", false, "March 2025"},  {" x ", false, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(period_label(c.key, c.short_form), c.label) << c.key;
}

TEST(PeriodLabels, TheLongLabelInThePersonsLanguage) {
  const struct {
    const char* language;
    const char* key;
    const char* label;
  } cases[] = {
      {"de", "2026-12", "Dezember 2026"},
      {"ja", "2026-12", "2026年12月"},
      {"sv", " 2025-03 ", "mars 2025"},
      {"de", "2025-Q1", "1. Quartal 2025"},
      {"ja", "2025-q2", "2025年第2四半期"},
      {"ar", "2025-Q3", "الربع الثالث 2025"},
      {"de", "2025", "2025"},
      {"de", "2025-Q5", "2025-Q5"},
      {"de", "2025-13", "2025-13"},
      {"en", "2025-Q1", "Q1 2025"},
      {"en", "2026-12", "December 2026"},
      {"de", " x ", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(period_label(c.key, decisions::locale_chain(c.language)), c.label) << c.language << " " << c.key;
  }
}

TEST(PeriodLabels, KeysOfADateAndTheLastEndedPeriod) {
  EXPECT_EQ(period_key_for({2025, 3, 7}, BooksPeriodKind::month), "2025-03");
  EXPECT_EQ(period_key_for({2025, 3, 7}, BooksPeriodKind::quarter), "2025-Q1");
  EXPECT_EQ(period_key_for({2025, 3, 7}, BooksPeriodKind::year), "2025");
  EXPECT_EQ(last_ended_period({2025, 1, 15}, BooksPeriodKind::month), "2024-12");
  EXPECT_EQ(last_ended_period({2025, 1, 15}, BooksPeriodKind::quarter), "2024-Q4");
  EXPECT_EQ(last_ended_period({2025, 8, 15}, BooksPeriodKind::quarter), "2025-Q2");
  EXPECT_EQ(last_ended_period({2025, 1, 15}, BooksPeriodKind::year), "2024");
  EXPECT_EQ(last_ended_period({2024, 2, 30}, BooksPeriodKind::month), std::nullopt);
  EXPECT_TRUE(is_valid_date({2024, 2, 29}));
  EXPECT_FALSE(is_valid_date({2100, 2, 29}));
  EXPECT_EQ(day_number(1970, 1, 1), 0);
  EXPECT_EQ(day_number(1969, 12, 31), -1);
  EXPECT_EQ(books_period_kind("2025-q1"), BooksPeriodKind::month);
}

TEST(PeriodLabels, TheNextPeriodToClose) {
  using K = NextPeriod::Kind;
  struct Case {
    CivilDate today;
    std::vector<std::string> keys;
    std::optional<NextPeriod> next;
    std::string line;
  } cases[] = {
      {{2025, 4, 3},
       {},
       NextPeriod{K::just_ended, "2025-03", 0},
       "March has just ended, so I'd start there. Say the word if it should be a different month, a quarter, or a "
       "year \u2014 or somewhere further back."},
      {{2025, 4, 3},
       {"2025-01"},
       NextPeriod{K::overdue, "2025-02", 0},
       "February has ended, and I haven't started on it yet."},
      {{2025, 4, 3},
       {"2025-03", "2025-02"},
       NextPeriod{K::running, "2025-04", 27},
       "April closes in 27 days. Start it whenever you're ready."},
      {{2025, 4, 30},
       {"2025-03"},
       NextPeriod{K::running, "2025-04", 0},
       "April closes today. Start it whenever you're ready."},
      {{2025, 4, 29},
       {"2025-03"},
       NextPeriod{K::running, "2025-04", 1},
       "April closes tomorrow. Start it whenever you're ready."},
      {{2025, 2, 10},
       {"2024-Q4"},
       NextPeriod{K::running, "2025-Q1", 49},
       "Q1 2025 closes in 49 days. Start it whenever you're ready."},
      // A small q is no quarter key for the proposal: the running month.
      {{2025, 2, 10},
       {"2024-q4"},
       NextPeriod{K::running, "2025-02", 18},
       "February closes in 18 days. Start it whenever you're ready."},
      {{2025, 2, 30}, {"2025-01"}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto next = next_period(c.today, c.keys);
    EXPECT_EQ(next, c.next) << c.line;
    if (next) {
      EXPECT_EQ(next_period_line(*next, fakes::kEnglish), c.line);
    }
  }
  EXPECT_EQ(next_period_button({K::overdue, "2025-03", 0}, fakes::kEnglish), "Start March");
  // A month label that starts the sentence starts it with a capital, in
  // the languages whose month names are lower case too.
  for (const char* language : {"es", "fr", "pt", "ru"}) {
    const decisions::TextLocale locale = decisions::locale_chain(language);
    const std::string label = short_period_label("2026-12", locale);
    const std::string line = next_period_line({K::just_ended, "2026-12", 0}, locale);
    EXPECT_EQ(line.substr(0, label.size()), base::upper_first_letter(label, language)) << line;
    EXPECT_NE(line.substr(0, label.size()), label) << line;
  }
}

TEST(PeriodLabels, SubPeriodsLeaveOutRollingWindowsAndTheExcludedKey) {
  EXPECT_TRUE(is_sub_period("2025", std::nullopt, "2025-03"));
  EXPECT_FALSE(is_sub_period("2025", std::nullopt, "2025"));
  EXPECT_FALSE(is_sub_period("2025", std::string("2025-03"), "2025-03"));
  EXPECT_FALSE(is_sub_period("12", std::nullopt, "12m-2025-03"));
  EXPECT_TRUE(is_sub_period("1", std::nullopt, "1m-2025-03"));  // 1 is no window length
}

}  // namespace
}  // namespace qm::desktop
