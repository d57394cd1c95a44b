// The spending chart's numbers: regular payees, the kinds of spending, the
// ledger's yearly worth and the spoken-for range.
#include "desktop-app/money/money_chart.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"

namespace qm::desktop {
namespace {

using Spent = std::map<std::string, std::map<std::string, std::vector<std::int64_t>>>;

std::string chart_rows(const std::vector<std::string>& lines) {
  std::string text = "| id | date | name | amount | certainty | category |\n|---|---|---|---|---|---|\n";
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST(MoneyChart, RegularPayeesPayAlikeInThreeMonths) {
  struct Case {
    Spent spent;
    bool regular;
  };
  const std::vector<Case> cases = {
      {{{"p", {{"01", {999}}, {"02", {999}}, {"03", {999}}}}}, true},
      {{{"p", {{"01", {999}}, {"02", {999}}, {"03", {999, 3000}}}}}, false},
      {{{"p", {{"01", {10000}}, {"02", {13000}}, {"03", {13500}}}}}, true},
      {{{"p", {{"01", {10000}}, {"02", {13000}}, {"03", {13600}}}}}, false},
      {{{"p", {{"01", {500}}, {"02", {500}}}}}, false},
      {{{"p", {{"01", {1, 1, 1, 1}}, {"02", {4}}, {"03", {4}}}}}, false},
      // Single payments differ, the monthly totals do not.
      {{{"p", {{"01", {100, 900}}, {"02", {1000}}, {"03", {500, 500}}}}}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(regular_payees(cases[i].spent).contains("p"), cases[i].regular) << i;
  }
}

TEST(MoneyChart, MonthsKindsCertaintyAndTheCostliestGroups) {
  const auto words = decisions::locale_chain("en");
  MonthNotes notes = {
      {"2025-03", "---\ncurrency: SEK\n---\n" + chart_rows({"| a | 2025-03-01 | Stream | -9,99 | named | Fun |",
                                                            "| b | 2025-03-02 | Shop | -100.00 | guess | Food |",
                                                            "| c | 2025-03-03 | Shop | 20.00 | guess | Food |",
                                                            "| d | 2025-03-04 | Sofa | -150.00 | you said | Home |",
                                                            "| e | 2025-03-05 | Cafe | -149.99 | | Home |"})},
      {"2025-02", chart_rows({"| f | 2025-02-01 | Stream | -9.99 | named | Fun |"})},
      {"2025-01", "---\ncurrency: EUR\n---\n" + chart_rows({"| g | 2025-01-01 | Stream | -9.99 | maybe | Fun |"})},
      {"12m-2025-03", chart_rows({"| h | 2025-01-01 | X | -1 | named | Fun |"})},
  };
  const auto chart = chart_context(notes, "", words);
  ASSERT_TRUE(chart);
  auto c = codec::to_json_value(*chart);
  EXPECT_EQ(c["currency"].as_string(), "EUR");  // the oldest month that names one
  EXPECT_EQ(json::to_text(c["groups"]), R"(["Home","Food","Fun"])");
  EXPECT_EQ(json::to_text(c["monthWords"]), "{}");
  EXPECT_FALSE(c.find("ledger"));
  auto march = c["months"]["2025-03"];
  EXPECT_EQ(json::to_text(march["groups"]), R"({"Food":-80.0,"Fun":-9.99,"Home":-150.0,"Not named yet":-149.99})");
  // The refund nets Food to 80.00: its one spending row of 100.00 is scaled down.
  EXPECT_EQ(json::to_text(march["kinds"]), R"({"committed":9.99,"everyday":229.99,"one_off":150.0})");
  EXPECT_EQ(json::to_text(march["certainty"]), R"({"guess":100.0,"named":9.99,"unnamed":149.99,"you_said":150.0})");
  EXPECT_EQ(json::to_text(c["months"]["2025-01"]["certainty"]),
            R"({"guess":0.0,"named":9.99,"unnamed":0.0,"you_said":0.0})");
  EXPECT_FALSE(c["months"].find("12m-2025-03"));
  EXPECT_FALSE(chart_context({}, "", words));
}

TEST(MoneyChart, TheLedgerCountsWhatWasDecided) {
  const std::string ledger =
      "| commitment | €/year | status | recoverable |\n|---|---|---|---|\n"
      "| A | 100 | Kept: fine | |\n| B | 200 | yours | |\n| C | 300 | found | |\n| D | 400 | verified | |\n"
      "| E | 500 | found | None |\n| F | | kept | |\n| G | 700 | other | |\n";
  auto chart = codec::to_json_value(*chart_context({{"2025-03", ""}}, ledger, decisions::locale_chain("en")));
  EXPECT_EQ(json::to_text(chart["ledger"]), R"({"kept":100.0,"not_looked":300.0,"on_it":200.0,"saved":400.0})");
  EXPECT_EQ(json::to_text(chart["months"]["2025-03"]["groups"]), "{}");
}

TEST(MoneyChart, SpokenForRunsOverTheShownMonthsOrTheTwoBefore) {
  const auto with_months = [](std::initializer_list<const char*> months) {
    std::optional<MoneyChart> chart{std::in_place};
    for (const char* m : months) chart->months[m] = {};
    return chart;
  };
  const auto c = with_months({"2024-11", "2024-12", "2025-01", "2025-02", "2025-03"});
  EXPECT_EQ(spoken_for("2025-03", c), R"({"builtin":"spoken-for","months":["2025-01","2025-03"]})");
  EXPECT_EQ(spoken_for("2025-Q1", c), R"({"builtin":"spoken-for","months":["2025-01","2025-03"]})");
  EXPECT_EQ(spoken_for("2024-11", c), R"({"builtin":"spoken-for","months":["2024-11","2024-11"]})");
  EXPECT_EQ(spoken_for("2024-12", c), R"({"builtin":"spoken-for","months":["2024-11","2024-12"]})");
  const auto sparse = with_months({"2024-11", "2024-12", "2025-03"});
  EXPECT_EQ(spoken_for("2025-Q1", sparse), R"({"builtin":"spoken-for","months":["2024-11","2025-03"]})");
  EXPECT_FALSE(spoken_for("2025-04", c));
  EXPECT_FALSE(spoken_for(std::nullopt, c));
  EXPECT_FALSE(spoken_for("2025-03", std::nullopt));
}

}  // namespace
}  // namespace qm::desktop
