// One payment as the money home shows it, the shown period's groups and the
// unnamed payments with their neighbours.
#include "desktop-app/money/money_home_rows.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "desktop-app/testing/english.h"

namespace qm::desktop {
namespace {

LedgerRow rows_test_row(std::string id, std::string date, std::optional<std::int64_t> cents, Certainty certainty,
                        std::string category = "", std::string account = "A") {
  LedgerRow r;
  r.id = std::move(id);
  r.date = std::move(date);
  r.cents = cents;
  r.amount = cents ? std::to_string(*cents) : "n/a";
  r.certainty = certainty;
  r.category = std::move(category);
  r.account = std::move(account);
  return r;
}

std::string verb_words(json::Value view) {
  std::string out;
  for (auto& v : view["verbs"].as_array())
    out += std::string(v["word"].as_string()) + (v["takes_words"].as_bool() ? "*" : "") + "|";
  return out;
}

using fakes::kEnglish;

TEST(MoneyHomeRows, RowViewVerbsEvidenceAndLines) {
  RowNotes notes;
  notes.evidence = {{"evidence/receipt-14.md", "---\nkind: receipt\n---\n# Receipt\n\nPaid at the bakery.\n"},
                    {"evidence/blank.md", "# Only a heading\n"}};
  notes.lines = {{"g1", "| Line | Sum |\n|---|---|\n| Bread | 3,50 |\n"}, {"n1", "just words"}};

  auto guess = rows_test_row("g1", "2025-03-07", -1234, Certainty::guess);
  guess.verbs = {"That's right", "Cancel it"};
  guess.evidence = "evidence/blank.md";
  auto g = codec::to_json_value(ledger_row_view(guess, notes, kEnglish));
  EXPECT_EQ(verb_words(g), "Cancel it|That's right|That's not right*|Ask about this*|");
  EXPECT_EQ(g["day"].as_string(), "7 Mar");
  EXPECT_EQ(g["amount"].as_string(), "\u221212.34");
  EXPECT_EQ(g["certainty"].as_string(), "guess");
  EXPECT_TRUE(g["unresolved"].as_bool());
  EXPECT_EQ(json::to_text(g["evidence"]), "null");
  EXPECT_EQ(g["named_at_key"].as_string(), "named_at_guessed");
  EXPECT_EQ(json::to_text(g["lines"]), R"({"rows":[{"amount":"3,50","line":"Bread","source":""}]})");

  auto unnamed = rows_test_row("n1", "March 7", std::nullopt, Certainty::unnamed);
  unnamed.evidence = "evidence/missing.md";
  auto u = codec::to_json_value(ledger_row_view(unnamed, notes, kEnglish));
  EXPECT_EQ(verb_words(u), "Ask about this*|");
  EXPECT_EQ(u["evidence"].as_string(), "Nothing names it yet");
  EXPECT_EQ(u["amount"].as_string(), "n/a");
  EXPECT_EQ(u["day"].as_string(), "March 7");
  EXPECT_EQ(json::to_text(u["lines"]), R"({"text":"just words"})");

  auto named = rows_test_row("x", "2025-03-07", 500, Certainty::named);
  const auto evidence_of = [&](std::string evidence) {
    named.evidence = std::move(evidence);
    auto view = codec::to_json_value(ledger_row_view(named, notes, kEnglish));
    return json::to_text(view["evidence"]);
  };
  EXPECT_EQ(evidence_of("evidence/receipt-14.md"), R"("Paid at the bakery.")");
  EXPECT_EQ(evidence_of("bank text"), R"("From the bank's own text")");
  EXPECT_EQ(evidence_of("a call"), "null");

  auto said = rows_test_row("s", "2025-03-07", 500, Certainty::you_said);
  EXPECT_TRUE(codec::to_json_value(ledger_row_view(said, notes, kEnglish))["you_said"].is_null());
  said.evidence = "the plumber";
  auto said_view = codec::to_json_value(ledger_row_view(said, notes, kEnglish));
  EXPECT_EQ(said_view["you_said"].as_string(), "the plumber");
  EXPECT_EQ(said_view["certainty"].as_string(), "you-said");
}

TEST(MoneyHomeRows, GroupsListedFirstThenByLabelWithTheUnnamedOnTop) {
  const std::vector<LedgerRow> rows = {
      rows_test_row("z1", "2025-03-01", -100, Certainty::named, "Zoo"),
      rows_test_row("a1", "2025-03-02", -200, Certainty::named, "Apples"),
      rows_test_row("f1", "2025-03-03", -300, Certainty::named, "Food"),
      rows_test_row("u1", "2025-03-04", -50, Certainty::unnamed, "Food"),
      rows_test_row("s1", "2025-03-05", -70, Certainty::named, "Rent"),
      rows_test_row("e1", "2025-03-06", -10, Certainty::guess, ""),
  };
  const auto groups = group_rows(rows, std::nullopt, {"Food", "Rent", "Travel"}, {"s1"}, kEnglish);
  std::string labels;
  for (const auto& g : groups)
    labels += g.label + "(" + std::to_string(g.rows.size()) + "," + std::to_string(g.total) + ")|";
  EXPECT_EQ(labels, "Not named yet(3,-130)|Food(1,-300)|Apples(1,-200)|Zoo(1,-100)|Rent(0,0)|");

  GroupsContext context{
      "# March\n| Group | Sum |\n|---|---|\n| food | €412 |\n| apples |\n| apples | €3 |\n", "u1", {"s1"}, {}};
  auto view = codec::to_json_value(groups_view(groups, context, kEnglish));
  auto& list = view.as_array();
  EXPECT_EQ(list[0]["rows_word"].as_string(), "3 rows");
  EXPECT_EQ(list[0]["plus"].as_array()[0].as_string(), "Find out what these are");
  EXPECT_EQ(list[0]["rows"].as_array()[0]["status"].as_string(), "Looking into it now");
  EXPECT_EQ(list[0]["rows"].as_array()[1]["status"].as_string(), "Named: moving to Rent");
  EXPECT_EQ(list[0]["rows"].as_array()[2]["status"].as_string(), "a guess");
  EXPECT_EQ(list[0]["total"].as_string(), "\u22121.30");
  EXPECT_EQ(list[1]["in_report"].as_string(), "€412 in the report");
  EXPECT_TRUE(list[1]["rows"].as_array()[0]["status"].is_null());
  EXPECT_TRUE(list[2]["in_report"].is_null());  // the first matching row has one cell
  EXPECT_EQ(list[4]["total"].as_string(), "\u2014");
  EXPECT_EQ(list[4]["rows_word"].as_string(), "0 rows");
  EXPECT_TRUE(group_rows({}, std::nullopt, {}, {}, kEnglish).empty());
}

TEST(MoneyHomeRows, AnAxisGroupsByItsColumn) {
  auto with_shop = rows_test_row("1", "2025-03-01", -100, Certainty::named, "Food");
  with_shop.extra = {{"shop", "Ica"}};
  const auto without = rows_test_row("2", "2025-03-01", -100, Certainty::named, "Food");
  const auto groups = group_rows({with_shop, without}, "shop", {}, {}, kEnglish);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups[0].unnamed);
  EXPECT_EQ(groups[0].rows[0].id, "2");
  EXPECT_EQ(groups[1].label, "Ica");
}

TEST(MoneyHomeRows, UnnamedCardAndNeighboursOnTheSameAccount) {
  EXPECT_FALSE(unnamed_card({rows_test_row("n", "2025-03-01", -5, Certainty::named)}, kEnglish));
  const std::vector<LedgerRow> rows = {
      rows_test_row("u", "2025-03-10", -1200, Certainty::unnamed),
      rows_test_row("v", "2025-03-12", -3050, Certainty::unnamed),
      rows_test_row("far", "2025-03-06", -1, Certainty::named),
      rows_test_row("b3", "2025-03-07", -1, Certainty::named),
      rows_test_row("b2", "2025-03-08", -1, Certainty::named),
      rows_test_row("b1", "2025-03-09", -1, Certainty::named),
      rows_test_row("a0", "2025-03-10", -1, Certainty::named),
      rows_test_row("z9", "2025-03-10", -1, Certainty::named),
      rows_test_row("other", "2025-03-10", -1, Certainty::named, "", "B"),
      rows_test_row("w", "March 7", -1, Certainty::unnamed),
  };
  auto view = codec::to_json_value(unnamed_view(rows, {}, kEnglish));
  const auto ids = [](json::Value list) {
    std::string out;
    for (auto& r : list.as_array()) out += std::string(r["id"].as_string()) + " ";
    return out;
  };
  auto& first = view.as_array()[0];
  EXPECT_EQ(first["row"]["id"].as_string(), "u");
  EXPECT_EQ(first["month"].as_string(), "2025-03");
  EXPECT_EQ(first["month_words"].as_string(), "March 2025");
  EXPECT_EQ(ids(first["before"]), "b1 a0 ");
  EXPECT_EQ(ids(first["after"]), "z9 v ");
  auto& undated = view.as_array()[2];  // "March 7" sorts after the dashed dates
  EXPECT_EQ(undated["row"]["id"].as_string(), "w");
  EXPECT_EQ(undated["month"].as_string(), "March 7");  // its first seven bytes
  EXPECT_TRUE(undated["before"].as_array().empty());
  // The English card names neither the count nor the sum.
  EXPECT_EQ(unnamed_card(rows, kEnglish), "Some payments have no name yet. Say what they are, or ask it to find out.");
}

}  // namespace
}  // namespace qm::desktop
