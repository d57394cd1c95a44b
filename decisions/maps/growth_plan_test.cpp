#include "decisions/maps/growth_plan.h"

#include <gtest/gtest.h>

#include "decisions/maps/map_json.h"

namespace qm::decisions::maps {
namespace {

constexpr std::string_view kFolder = "Notes/lurewell/maps/shop/";

std::string bet(std::string_view front) {
  // The first key line counts, so `front` overrides the defaults after it.
  return "---\n" + std::string(front) +
         "record: bet\ntitle: T\nstarted: 2025-03-01\nhypothesis: h\nmetric: m\nbaseline: b\neffect: e\n"
         "stop: s\nstage: finds\ncurve: step\nprobability: 0.3\nreview: 2025-06-01\n---\n";
}

struct Files {
  VaultFileSet files{{std::string(kFolder) + "map.md", "---\nrecord: map\n---\n"}};
  Files& add(std::string_view path, std::string text) {
    files[std::string(kFolder) + std::string(path)] = std::move(text);
    return *this;
  }
};

std::vector<std::string> messages(const Plan& plan) {
  std::vector<std::string> out;
  for (const Problem& p : plan.problems) out.push_back(p.file.substr(kFolder.size()) + ": " + p.message);
  return out;
}

TEST(MapPlan, AMapWithOnlyItsMapFileHasEverythingToDo) {
  EXPECT_FALSE(read_map_plan(VaultFileSet{{std::string(kFolder) + "strategy.md", "x"}}, "shop", "2025-03-01"));
  // A map name is one folder name: nothing above or beside the maps folder.
  for (std::string_view name : {"..", "shop/../shop", ".shop", ""})
    EXPECT_FALSE(read_map_plan(Files().files, name, "2025-03-01"));
  EXPECT_FALSE(read_growth_map(Files().files, "../maps/shop"));
  const auto plan = read_map_plan(Files().files, "shop", "2025-03-01");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->todo,
            (std::vector<std::string>{
                "baseline: write baseline.md, the funnel measured stage by stage (growth-plan §1)",
                "research: write research/message.md, the core message, and the rest of research/ (growth-plan §2)",
                "strategy: decide strategy.md with the person through strategy cards (growth-plan §3)"}));
  ASSERT_EQ(plan->sectors.size(), 6u);
  EXPECT_EQ(plan->sectors[5].sector, "paid");
  EXPECT_FALSE(plan->sectors[0].standing);
  EXPECT_TRUE(plan->bets.empty());
  EXPECT_TRUE(plan->problems.empty());
}

TEST(MapPlan, StrategySectorsAndBetsMakeTheOpenSteps) {
  Files f;
  f.add("baseline.md", "---\nrecord: base\n---\n## ours\n")
      .add("research/message.md", "m")
      .add("strategy.md",
           "---\nrecord: strategy\n---\n- organic · focus · not a sector line\n## Sectors\n"
           "- organic · focus · people search · for bread — source: said: Ann\n"
           "- paid · parked\n"
           "- team · focus · — source: said: me\n"
           "- Paid · active · x\n"
           "- audience ·\n"
           "- referrals · later · x\n"
           "not a list line\n## Other\n- audience · focus · y\n")
      .add("bets/a-one.md", bet("sector: organic\nstatus: live\nreview: [2025-05-01, '2025-04-01', bad]\n"))
      .add("bets/b-two.md", bet("sector: team\nstatus: Live\n"))
      .add("bets/c-done.md", bet("sector: team\nstatus: done\nprobability: 1.5\n"))
      .add("bets/d-stopped.md", "---\nrecord: note\nstatus: stopped\nreview: 2025-01-01\n---\n")
      .add("bets/sub/e.md", bet("status: live\n"))
      .add("bets/.m", "ignored");
  const auto plan = read_map_plan(f.files, "shop", "2025-04-01");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->todo,
            (std::vector<std::string>{"bets: audience has no live bet and is not parked in strategy.md",
                                      "bets: team has no live bet and is not parked in strategy.md",
                                      "bets: referrals has no live bet and is not parked in strategy.md",
                                      "bets: partner_sales has no live bet and is not parked in strategy.md"}));
  EXPECT_EQ(plan->sectors[0].standing, "focus");
  EXPECT_EQ(plan->sectors[0].why, "people search · for bread");
  EXPECT_EQ(plan->sectors[0].live, std::vector<std::string>{"a-one"});
  EXPECT_EQ(plan->sectors[2].standing, "focus");
  EXPECT_FALSE(plan->sectors[2].why);
  EXPECT_EQ(plan->sectors[5].standing, "parked");
  ASSERT_EQ(plan->bets.size(), 4u);
  EXPECT_EQ(plan->bets[0].review, (std::vector<std::string>{"2025-05-01", "2025-04-01", "bad"}));
  EXPECT_EQ(plan->bets[1].status, "Live");
  EXPECT_FALSE(plan->bets[2].probability);
  EXPECT_EQ(plan->bets[0].probability, 0.3);
  EXPECT_EQ(plan->reviews_due, (std::vector<ReviewDue>{{"a-one", "2025-04-01"}}));
  EXPECT_TRUE(read_map_plan(f.files, "shop", "2025-03-31")->reviews_due.empty());
  EXPECT_TRUE(read_map_plan(f.files, "shop", "soon")->reviews_due.empty());

  EXPECT_EQ(
      messages(*plan),
      (std::vector<std::string>{
          "baseline.md: baseline.md needs `record: baseline`",
          "strategy.md: `## Sectors`: `Paid` is not a sector (organic, audience, team, referrals, partner_sales, paid)",
          "strategy.md: `## Sectors` line `audience ·` is not `- <sector> · focus|active|parked · <why>`",
          "strategy.md: `## Sectors`: `later` is not focus, active or parked",
          "bets/a-one.md: review date `bad` is not YYYY-MM-DD",
          "bets/b-two.md: `status: Live` is not one of live, done, stopped",
          "bets/c-done.md: `probability: 1.5` is not a number from 0 to 1",
          "bets/c-done.md: a done bet needs `verdict:` (worked | nothing | too_early | could_not_measure | learned)",
          "bets/d-stopped.md: a file in bets/ needs `record: bet`",
          "bets/d-stopped.md: the bet has no `title:` (growth-plan § Bets)",
          "bets/d-stopped.md: the bet has no `started:` (growth-plan § Bets)",
          "bets/d-stopped.md: the bet has no `hypothesis:` (growth-plan § Bets)",
          "bets/d-stopped.md: the bet has no `metric:` (growth-plan § Bets)",
          "bets/d-stopped.md: the bet has no `baseline:` (growth-plan § Bets)",
          "bets/d-stopped.md: the bet has no `effect:` (growth-plan § Bets)",
          "bets/d-stopped.md: the bet has no `stop:` (growth-plan § Bets)",
          "bets/d-stopped.md: the bet has no `sector:` (organic | audience | team | referrals | partner_sales | paid)",
          "bets/d-stopped.md: the bet has no `stage:` (finds | understands | tries | first_value | pays | stays)",
          "bets/d-stopped.md: the bet has no `curve:` (step | linear | exponential | s_curve)",
          "bets/d-stopped.md: the bet has no `probability:` (0 to 1: the chance it works at all)"}));

  // The JSON form names every member, absent ones as null.
  const std::string json = codec::to_json_text(plan->bets[3]);
  EXPECT_EQ(json,
            "{\"slug\":\"d-stopped\",\"file\":\"Notes/lurewell/maps/shop/bets/d-stopped.md\",\"title\":null,"
            "\"sector\":null,\"stage\":null,\"status\":\"stopped\",\"curve\":null,\"probability\":null,"
            "\"review\":[\"2025-01-01\"],\"verdict\":null}");
}

TEST(MapPlan, OnlyMalformedSectorLinesLeaveTheStrategyStepOpen) {
  Files f;
  f.add("strategy.md", "## Sectors\n- organic\n- nope · focus\n");
  const auto plan = read_map_plan(f.files, "shop", "2025-04-01");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->todo.back(),
            "strategy: `## Sectors` in strategy.md says which sectors to focus on and which are parked");
  EXPECT_EQ(plan->problems.size(), 2u);
  Files g;
  g.add("bets/x.md", bet("sector: team\nstatus: done\nverdict: Worked\n"))
      .add("bets/y.md", bet("sector: team\nstatus: stopped\n"));
  const auto bets = read_map_plan(g.files, "shop", "2025-04-01");
  ASSERT_EQ(bets->problems.size(), 1u);
  EXPECT_EQ(bets->problems[0].message,
            "`verdict: Worked` is not one of worked, nothing, too_early, could_not_measure, learned");
}

}  // namespace
}  // namespace qm::decisions::maps
