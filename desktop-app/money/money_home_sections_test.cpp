// The money home's smaller sections, case by case.
#include "desktop-app/money/money_home_sections.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"

namespace qm::desktop {
namespace {

const decisions::TextLocale kSectionsEnglish = decisions::locale_chain("en");

TEST(MoneyHomeSections, CatchUpCardFromThePlans) {
  const auto& en = kSectionsEnglish;
  const CatchUpPlan bills{"0.2.0", {{"0.2.0-bills", "0.2.0", "", false}}, {}};
  auto [card, put_off] = catch_up_card(false, bills, bills, en);
  EXPECT_FALSE(put_off);
  EXPECT_EQ(
      codec::to_json_text(card),
      R"({"release":"0.2.0","reports_only":false,"sentence":"Your bills get a page of their own, with what is due )"
      R"(and what is paid. rewrite your reports Until then, your reports stay as they are."})");
  const CatchUpPlan unknown{"0.3.0", {{"x", "0.3.0", "", false}}, {{"y", "0.3.0", "", true}}};
  auto [both, _] = catch_up_card(false, unknown, unknown, en);
  EXPECT_EQ(both->sentence,
            "rewrite your reports and read more of your statements Until then, your reports stay as they are.");
  EXPECT_TRUE(both->reports_only);
  const CatchUpPlan empty{"0.3.0", {}, {}};
  auto [none, unused] = catch_up_card(false, empty, empty, en);
  EXPECT_FALSE(none->reports_only);
  EXPECT_EQ(catch_up_card(false, std::nullopt, bills, en).second, true);
  EXPECT_EQ(catch_up_card(false, std::nullopt, std::nullopt, en).second, false);
  EXPECT_FALSE(catch_up_card(true, bills, bills, en).first);
}

TEST(MoneyHomeSections, ReportViewLiftsTheMainTableOutOfEachSectionHoldingIt) {
  const std::string table =
      "| Group | Sum | Note |\n|---|---|---|\n| Food | €1,234.56 | **Paid in full by bank transfer in March** |\n";
  const std::string report = "# March 2025\n## Spent\nBefore.\n" + table + "After.\n## Again\n" + table +
                             "## Other\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  auto view = codec::to_json_value(report_view(report));
  EXPECT_EQ(view["title"].as_string(), "March 2025");
  auto& sections = view["sections"].as_array();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0]["before"].as_string(), "Before.");
  EXPECT_EQ(sections[0]["after"].as_string(), "After.");
  EXPECT_EQ(json::to_text(sections[0]["doors"]["text_columns"]), "[false,true]");
  EXPECT_EQ(sections[1]["before"].as_string(), "");
  EXPECT_TRUE(sections[1].find("doors"));
  EXPECT_FALSE(sections[2].find("doors"));
  EXPECT_EQ(sections[2]["before"].as_string(), "| a | b |\n|---|---|\n| 1 | 2 |");
  EXPECT_FALSE(report_view(std::nullopt));
  EXPECT_FALSE(report_view("## Only\nwords")->title);
}

TEST(MoneyHomeSections, SourcesReadAndCoverageNotes) {
  const auto& en = kSectionsEnglish;
  const std::vector<CoverageRow> rows = {{"Bank", "120", "w", "2025-01-01", "2025-03-31", "done"},
                                         {"Card", "120 rows", "w", "2025-01-01", "2025-02-10", "done"},
                                         {"Cash", "", "w", "2025-01-20", "", "not yet"}};
  EXPECT_EQ(codec::to_json_text(sources_read(rows, en)),
            R"([{"count":"120 read","source":"Bank","window":"w"},{"count":"120 rows","source":"Card","window":"w"},)"
            R"({"count":"not yet","source":"Cash","window":"w"}])");
  EXPECT_EQ(codec::to_json_text(coverage_notes(rows, "2025-Q1", en)), R"(["Card is read up to 10 Feb 2025 only."])");
  EXPECT_EQ(codec::to_json_text(coverage_notes({{"A", "", "", "2025-03-20", "", ""}}, "2025-03", en)),
            R"(["Everything from 20 Mar 2025 on is read."])");
  EXPECT_EQ(codec::to_json_text(coverage_notes({{"A", "", "", "2025-03-15", "", ""}}, "2025-03", en)), "[]");
  for (std::string_view month : {"2024-02", "2023-02"}) {
    const std::string m(month);
    const std::vector<CoverageRow> february = {{"A", "", "", m + "-01", m + (m == "2024-02" ? "-29" : "-28"), ""},
                                               {"B", "", "", m + "-01", m + (m == "2024-02" ? "-14" : "-13"), ""}};
    EXPECT_EQ(coverage_notes(february, m, en).size(), 1u) << m;
  }
  EXPECT_EQ(codec::to_json_text(coverage_notes(
                {{"A", "", "", "2025-01-20", "2025-03-10", ""}, {"B", "", "", "2025-02-20", "2025-02-22", ""}},
                "2025-Q1", en)),
            R"(["Everything from 20 Jan 2025 on is read.","B is read from 20 Feb 2025 to 22 Feb 2025 only."])");
  EXPECT_EQ(codec::to_json_text(coverage_notes(rows, "spring", en)), "[]");
  EXPECT_EQ(codec::to_json_text(coverage_notes(rows, std::nullopt, en)), "[]");
}

TEST(MoneyHomeSections, ShelfOfReportsByYearAndTheJointViews) {
  const std::vector<std::string> filled = {"12m-2025-03", "2025-03", "2025-02", "2025-Q1",
                                           "2024-12",     "2024-Q4", "2024"};
  EXPECT_EQ(
      codec::to_json_text(report_shelf(filled, "2025-03", false, kSectionsEnglish)),
      R"([{"items":[{"slug":"12m-2025-03","words":"12 months to March 2025"}],"year":null,"year_written":false},)"
      R"({"items":[{"slug":"2025-Q1","words":"Q1"},{"slug":"2025-02","words":"Feb"}],"year":"2025","year_written":false},)"
      R"({"items":[{"slug":"2024-Q4","words":"Q4"},{"slug":"2024-12","words":"Dec"}],"year":"2024","year_written":true}])");
  auto shown_year = report_shelf(filled, "2024", false, kSectionsEnglish);
  EXPECT_FALSE(shown_year[2].year_written);
  EXPECT_EQ(report_shelf({"2023"}, "2023", false, kSectionsEnglish).size(), 0u);
  auto de = report_shelf({"2024-12"}, std::nullopt, false, decisions::locale_chain("de"));
  EXPECT_EQ(de[0].items[0].words, "Dez");
  auto sv = report_shelf({"2024-12"}, std::nullopt, false, decisions::locale_chain("sv"));
  EXPECT_EQ(sv[0].items[0].words, "dec.");
  EXPECT_EQ(codec::to_json_text(joint_views({"2025-02", "2025-03"}, "2025-03", true, kSectionsEnglish)),
            R"([{"period":"2025-02","slug":"joint-2025-02","words":"All of February 2025"}])");
}

TEST(MoneyHomeSections, RegularPaymentsTheirItemsAmountsAndDecisions) {
  const auto& en = kSectionsEnglish;
  const auto amount = [&](std::optional<std::int64_t> yearly, std::string cadence) {
    Commitment c;
    c.yearly_cents = yearly;
    c.cadence = std::move(cadence);
    return commitment_amount(c, en);
  };
  EXPECT_EQ(amount(12000, "Monthly"), "€10 a month \u00B7 €120 a year");
  EXPECT_EQ(amount(1000, "monthly"), "€0.83 a month \u00B7 €10 a year");
  EXPECT_EQ(amount(1002, "monthly"), "€0.84 a month \u00B7 €10.02 a year");
  EXPECT_EQ(amount(-1002, "monthly"), "\u2212€0.84 a month \u00B7 \u2212€10.02 a year");
  EXPECT_EQ(amount(12000, "Yearly, paid in March"), "€120 a year, paid in March");
  EXPECT_EQ(amount(12000, "every other year"), "€120 a year (every other year)");
  EXPECT_EQ(amount(12000, ""), "€120 a year");
  EXPECT_EQ(amount(std::nullopt, " monthly "), "monthly");
  EXPECT_EQ(amount(5200, "weekly"), "€1 a week \u00B7 €52 a year");

  struct Case {
    std::string_view status, words;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Kept: cheaper than the alternatives", "Kept: cheaper than the alternatives"},
           {"Kept", "Kept"},
           {"cancelled, verified 2025-03-01", "Cancelled, and checked on the statements \u00B7 2025-03-01"},
           {"Asked", "Asked above"},
           {"Ask", "Ask"},
           {"ok", "ok"},
           {"judged by the round", "Not asked yet"},
           {"done", "done"},
           {"unknown", "Not known yet"},
           {"yours: ring them", "Yours to decide: ring them"}}) {
    EXPECT_EQ(decision_words(c.status, en), c.words) << c.status;
  }

  const std::vector<MoneyItem> items = {{"streaming", "Netflix Inc."}, {"gym-card", ""}};
  Commitment netflix;
  netflix.name = "Netflix";
  EXPECT_EQ(commitment_item(netflix, items), "streaming");
  netflix.name = "Something else";
  netflix.link = "items/gym-card.md";
  EXPECT_EQ(commitment_item(netflix, items), "gym-card");
  Commitment gym;
  gym.name = "Gym Card!";
  EXPECT_EQ(commitment_item(gym, items), "gym-card");
  gym.name = "Bus";
  EXPECT_FALSE(commitment_item(gym, items));

  // When a payment was last seen, with its date in the person's language;
  // a text that is no full date is shown as written, and none says nothing.
  struct Seen {
    std::string_view language, last_seen;
    std::optional<std::string> words;
  };
  for (const Seen& c : std::initializer_list<Seen>{{"en", "2025-03-07", "Last seen 7 Mar"},
                                                   {"de", "2025-03-07", "Zuletzt gesehen: 7. März"},
                                                   {"en", "2025-03", "Last seen 2025-03"},
                                                   {"en", "", std::nullopt}}) {
    Commitment c2;
    c2.name = "Streaming";
    c2.last_seen = c.last_seen;
    const auto seen = recurring_view({c2}, items, decisions::locale_chain(c.language));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].last_seen, c.words) << c.language << " " << c.last_seen;
  }
}

TEST(MoneyHomeSections, SavedMoneyNamingLineAndAnUnreadableLedger) {
  const auto& en = kSectionsEnglish;
  const auto saved = [&](std::string line) { return saved_money_line("# Ledger\n" + line + "\nmore", en); };
  EXPECT_EQ(saved("Running total of verified savings: **€1240** (3 actions, 2025-03-01)"),
            "€1,240 saved: 3 actions, checked 1 March");
  EXPECT_EQ(saved("running total of verified savings: **€310** (2 actions)."), "€310 saved: 2 actions");
  EXPECT_EQ(saved("Running total of verified savings: **€310**"), "€310 saved");
  EXPECT_EQ(saved("Running total of verified savings: **€310** (one change, last spring)"),
            "€310 saved: 1 action, checked last spring");
  for (std::string_view none : {"**—**", "**0 €**", "**€0**", "**€310", "nothing"}) {
    EXPECT_FALSE(saved("Running total of verified savings: " + std::string(none))) << none;
  }
  EXPECT_EQ(named_line("## Named so far\nThree payments.\n\nMore.\n## Naming notes\nx"), "Three payments.");
  EXPECT_FALSE(named_line("## Named so far\n- a list\n"));
  EXPECT_FALSE(named_line("## Other\nx"));
  EXPECT_TRUE(ledger_unreadable("| name | cost |\n|---|---|\n| a | 1 |\n"));
  EXPECT_FALSE(ledger_unreadable("| name | cost |\n|---|---|\n"));
  EXPECT_FALSE(ledger_unreadable("| commitment |\n|---|\n| a |\n"));
  EXPECT_FALSE(ledger_unreadable(""));
}

}  // namespace
}  // namespace qm::desktop
