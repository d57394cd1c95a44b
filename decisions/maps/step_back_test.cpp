#include "decisions/maps/step_back.h"

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

using namespace step_back;

constexpr std::string_view kStepBackMap = "Notes/lurewell/maps/rovu/";

struct Fixture {
  VaultFileSet files;
  std::vector<MapCardFacts> cards;
  Fixture& file(std::string_view rest, std::string text) {
    files[std::string(kStepBackMap) + std::string(rest)] = std::move(text);
    return *this;
  }
  // A map with a strategy decided on `decided` (none when empty).
  static Fixture map(std::string_view decided = "2025-01-01") {
    Fixture f;
    f.file("map.md", "---\nname: Rovu\n---\n");
    f.file("strategy.md",
           decided.empty() ? "---\ntitle: x\n---\n" : "---\ndecided: " + std::string(decided) + "\n---\n");
    return f;
  }
  std::optional<StepBack> due(std::string_view today) const { return step_back_due(files, "rovu", today, cards); }
};

MapCardFacts answered(std::string at, std::optional<std::string> by = std::nullopt,
                      std::optional<std::string> review = std::nullopt) {
  return {"answered", "rovu", std::move(at), std::move(by), std::move(review)};
}

TEST(StepBack, NeverHadWithoutDecidedDateOrPage) {
  auto due = Fixture::map("").due("2025-03-04");
  ASSERT_TRUE(due);
  EXPECT_EQ(due->reasons, std::vector<StepBackReason>{NeverHad{}});
  EXPECT_FALSE(due->since);
  EXPECT_EQ(due->page, "Notes/lurewell/maps/rovu/reviews/2025-03-04-step-back.md");
  const std::string text = step_back_instruction(*due);
  EXPECT_TRUE(
      text.starts_with("**This round is a step-back for map `rovu`**, because:\n- this map has a strategy and "
                       "has never had a step-back\n\nBefore any small step"))
      << text;
  EXPECT_NE(text.find("write the page `Notes/lurewell/maps/rovu/reviews/2025-03-04-step-back.md`"), std::string::npos);
  EXPECT_TRUE(text.ends_with("change the plan and bets to follow them."));
  EXPECT_EQ(step_back_reasons_debug(due->reasons), "[First]");
}

TEST(StepBack, MissingFilesOrBadTodayGiveNothing) {
  auto f = Fixture::map("");
  EXPECT_FALSE(f.due("2025-3-4"));
  auto no_map = f;
  no_map.files.erase(std::string(kStepBackMap) + "map.md");
  EXPECT_FALSE(no_map.due("2025-03-04"));
}

TEST(StepBack, LatestPageSetsSinceAndQuietsTheDay) {
  auto f = Fixture::map("2024-01-01");
  f.file("reviews/2025-01-05-step-back.md", "x").file("reviews/2025-02-01-step-back.md", "x");
  f.file("reviews/old/2025-02-20-step-back.md", "x");  // a subfolder is not counted
  auto due = f.due("2025-02-15");
  ASSERT_TRUE(due);
  EXPECT_EQ(due->since, "2025-02-01");
  EXPECT_EQ(due->reasons, std::vector<StepBackReason>{DaysPassed{14}});
  EXPECT_FALSE(f.due("2025-02-14")) << "13 days and no other reason";
  // A page dated today keeps the map quiet even with many answers.
  f.file("reviews/2025-02-15-step-back.md", "x");
  for (int i = 0; i < 12; ++i) f.cards.push_back(answered("2025-02-15T10:00:00Z"));
  EXPECT_FALSE(f.due("2025-02-15"));
  // A decided date in the future also keeps it quiet.
  EXPECT_FALSE(Fixture::map("2025-06-01").due("2025-03-01"));
}

TEST(StepBack, OpenStepBackCardOfThisMapBlocks) {
  auto f = Fixture::map("");
  f.cards.push_back({"open", "rovu", std::nullopt, std::nullopt,
                     "C:\\Vault\\Notes\\lurewell\\maps\\rovu\\reviews\\2025-01-01-step-back.md"});
  EXPECT_FALSE(f.due("2025-03-04"));
  f.cards.back().review = "Notes/lurewell/maps/other/reviews/2025-01-01-step-back.md";
  EXPECT_TRUE(f.due("2025-03-04"));
}

TEST(StepBack, AnsweredCardsCountOnlyThePersonsAfterSince) {
  auto f = Fixture::map("2025-03-01");
  for (int i = 0; i < 9; ++i)
    f.cards.push_back(answered("2025-03-02T08:00:00Z", i % 2 ? std::optional<std::string>("user") : std::nullopt));
  f.cards.push_back(answered("2025-03-02", "Claude Code"));
  f.cards.push_back(answered("2025-03-02", "dreamer:growth-round"));
  f.cards.push_back(answered("2025-03-02", "user", "Notes/lurewell/maps/beta/reviews/2025-01-01-step-back.md"));
  f.cards.push_back(answered("2025-03-01", "user"));  // not after since
  f.cards.push_back({"answered", "beta", "2025-03-02", std::nullopt, std::nullopt});
  EXPECT_FALSE(f.due("2025-03-05")) << "nine of the person's answers";
  f.cards.push_back(answered(" 2025-03-03 ", ""));  // an empty answered_by counts as the person
  auto due = f.due("2025-03-05");
  ASSERT_TRUE(due);
  EXPECT_EQ(due->reasons, std::vector<StepBackReason>{CardsAnswered{10}});
  EXPECT_EQ(step_back_reason_text(due->reasons[0]), "the person has answered 10 of this map's cards");
}

TEST(StepBack, MeasuredNumbers) {
  struct Case {
    std::string label;
    std::optional<std::uint64_t> before;
    std::uint64_t now;
    bool reason;
  };
  for (const Case& c : {Case{"visits", 10, 15, true}, Case{"visits", 12, 17, false}, Case{"visits", 8, 12, false},
                        Case{"visits", 30, 14, true}, Case{"visits", std::nullopt, 4, false},
                        Case{"visits", std::nullopt, 5, true}, Case{"pays monthly", std::nullopt, 1, true},
                        Case{"pays monthly", 0, 1, true}, Case{"pays monthly", 0, 0, false}}) {
    auto f = Fixture::map("2025-03-01");
    std::string tallies;
    if (c.before) tallies += fmt::format("- 2025-02-20 · {} · {} · web\n", c.label, *c.before);
    tallies += fmt::format("- 2025-03-03 · {} · {} · web — source: analytics\n", c.label, c.now);
    tallies += fmt::format("- 2025-09-09 · {} · 999 · web\n", c.label);  // after today: ignored
    f.file("tallies.md", tallies);
    auto due = f.due("2025-03-05");
    const std::string name = fmt::format("{} {} -> {}", c.label, c.before ? std::to_string(*c.before) : "-", c.now);
    EXPECT_EQ(due.has_value(), c.reason) << name;
    if (due && c.reason) {
      EXPECT_EQ(due->reasons, std::vector<StepBackReason>{(Measured{c.label + " · web", c.now, c.before})}) << name;
    }
  }
}

TEST(StepBack, TallyLines) {
  const auto entries = read_tally_lines(
      "- - 2025-03-04 · content · engaged · 1,204 · newsletter readers — source: x\r\n"
      "2025-03-05 · signups · web · +1 2 · via ads\n"
      "2025-03-06 · a · b\n"
      "not-a-date · a · 1 · b\n"
      "2025-03-07 · a · 12x · b");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (TallyEntry{"content · engaged · newsletter readers", "2025-03-04", 1204}));
  EXPECT_EQ(entries[1], (TallyEntry{"signups · web", "2025-03-05", 12}));
}

TEST(StepBack, BetsDueAndFinished) {
  auto f = Fixture::map("2025-01-15");
  f.file("bets/b-live.md", "---\nstatus: live\nreview: [2025-01-10, \"2025-02-01\"]\n---\n");
  f.file("bets/a-stopped.md",
         "---\nstatus: stopped\n---\n# Bet\n\n- 2025-01-20 · started\n- 2025-02-02 stopped after two weeks\n");
  f.file("bets/c-done.md", "---\nstatus: done\nended: 2025-01-01\nverdict: worked\n---\n");  // before since
  f.file("bets/d-other.md", "---\nstatus: idea\nreview: 2025-02-01\n---\n");
  auto due = f.due("2025-02-03");
  ASSERT_TRUE(due);
  EXPECT_EQ(due->reasons,
            (std::vector<StepBackReason>{BetFinished{"a-stopped", "stopped"}, BetDue{"b-live", "2025-02-01"}}));
  EXPECT_EQ(step_back_reason_text(due->reasons[1]), "bet `b-live` came due for review on 2025-02-01");
  EXPECT_EQ(step_back_reasons_debug(due->reasons),
            "[BetFinished { bet: \"a-stopped\", verdict: \"stopped\" }, BetReviewDue { bet: \"b-live\", date: "
            "\"2025-02-01\" }]");
  EXPECT_TRUE(step_back_instruction(*due).starts_with(
      "**This round is a step-back for map `rovu`** since 2025-01-15, because:\n"));
}

TEST(StepBack, ReasonDebugForms) {
  EXPECT_EQ(step_back_reason_debug(Measured{"pays", 3, std::nullopt}),
            "NumbersMoved { what: \"pays\", from: none, to: 3 }");
  EXPECT_EQ(step_back_reason_debug(Measured{"pays", 3, 1}), "NumbersMoved { what: \"pays\", from: 1, to: 3 }");
  EXPECT_EQ(step_back_reason_debug(CardsAnswered{4}), "Answers { count: 4 }");
  EXPECT_EQ(step_back_reason_debug(DaysPassed{14}), "Floor { days: 14 }");
  EXPECT_EQ(step_back_reasons_debug({}), "[]");
}

}  // namespace
}  // namespace qm::decisions::maps
