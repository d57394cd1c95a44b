#include "core-lib/services/studios/favour_asks.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

TEST(FavourAsks, OpenFavourAskAndRoundCardCount) {
  qm::testing::TempDir dir;
  const std::string base = "---\nasked_by: dreamer:growth-round\n  kind: favour\n";
  struct Case {
    std::string text;
    bool open;
    int counted;  // for "asked_by: dreamer:growth-round"
  };
  const std::vector<Case> cases = {
      {base + "status: open\n---\n", true, 0},
      {base + "status: answered\n---\n", true, 0},
      {base + "status: answered\npicked_up_at: 2026-03-01\n---\n", false, 0},
      {base + "status: answered\n  picked_up_at: 2026-03-01\n---\n", true, 0},  // indented: not a pick-up
      {base + "status: dismissed\n---\n", false, 0},
      {"---\nasked_by: dreamer:money-round\nkind: favour\nstatus: open\n---\n", false, 0},
      {"---\nasked_by: dreamer:growth-round\nkind: favourite\nstatus: open\n---\n", false, 0},
      {"---\nasked_by: dreamer:growth-round\nstatus: open\n---\n", false, 1},
      {"---\nstatus: open\n---\nAs asked_by: dreamer:growth-round said\n", false, 1},
      {std::string("---\nasked_by: dreamer:growth-round\nkind: favour\nstatus: open\n---\n\xff\xfe"), false, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    const auto card = dir.write("Registry/ada/questions/c" + std::to_string(i++) + ".md", c.text);
    EXPECT_EQ(is_open_favour_ask(card), c.open) << c.text;
    EXPECT_EQ(count_round_card(0, card, "asked_by: dreamer:growth-round"), c.counted) << c.text;
  }
  EXPECT_EQ(count_round_cards(dir.path(), "asked_by: dreamer:growth-round"), 2);
  EXPECT_EQ(open_growth_round_asks(dir.path()), (std::vector<std::string>{"c0.md", "c1.md", "c3.md"}));
}

TEST(FavourAsks, LedgerKeepsTheFirstEntryOfAPeriodAndFeedsTheBrief) {
  qm::testing::TempDir dir;
  EXPECT_EQ(read_ask_ledger(dir.path()), models::AskLedger{});
  models::Facts facts;
  facts.transactions = 12;
  facts.questions_asked = 3;
  ASSERT_TRUE(record_favour_ask(dir.path(), "2026-01", std::nullopt, facts, 1'767'225'600));
  ASSERT_TRUE(record_favour_ask(dir.path(), "2026-02", std::string("asked how it went"), std::nullopt, 1'769'904'000));
  ASSERT_TRUE(record_favour_ask(dir.path(), "2026-01", std::string("asked for a line"), std::nullopt, 1'800'000'000));
  const auto ledger = read_ask_ledger(dir.path());
  ASSERT_EQ(ledger.asks.size(), 2u);
  EXPECT_EQ(ledger.asks[0].asked_at, "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(ledger.asks[0].what, "asked for a line");
  EXPECT_EQ(ledger.asks[0].facts, facts);
  const std::string brief = favour_ask_facts_brief(dir.path(), "2026-01");
  EXPECT_NE(brief.find("\n- Times it stopped and asked you: 3\n- Transactions in the ledger: 12\n"), std::string::npos);
  EXPECT_NE(brief.find("- Has answered from their phone: unknown (NOT a no"), std::string::npos);
  EXPECT_TRUE(
      brief.ends_with("## Already asked \u2014 do not repeat any of these\n\n"
                      "- **2026-02**: asked how it went \u2014 no answer\n"));
  EXPECT_NE(favour_ask_facts_brief(dir.path(), "2026-02").find("*(No fact block was recorded."), std::string::npos);
  // A ledger that does not read counts as empty.
  dir.write("Notes/bookkeeping/asks.md", "---\nasks:\n  - asked_at: x\n---\n");
  EXPECT_EQ(read_ask_ledger(dir.path()), models::AskLedger{});
}

TEST(FavourAsks, LedgerNoteBodyForThePerson) {
  models::AskLedger ledger;
  const std::string intro =
      "# Favour asks\n\nFennick.AI is free, so once your accountant is happy it asks you for a favour.\n"
      "This file is the whole record of that: what was asked, when, and what came\n"
      "of it. It is yours \u2014 delete it if you like.\n\n";
  EXPECT_EQ(asks_ledger_body(ledger), intro + "Nothing asked yet.\n");
  ledger.silenced = true;
  ledger.silenced_at = "2026-02-03T10:00:00+00:00";
  ledger.asks = {{.period = "2026-01",
                  .asked_at = "2026-02-01T09:00:00+00:00",
                  .what = "  Asked for a line \n",
                  .outcome = std::nullopt,
                  .facts = std::nullopt},
                 {.period = "2026-02",
                  .asked_at = "2026-03-01T09:00:00+00:00",
                  .what = std::nullopt,
                  .outcome = "said yes",
                  .facts = std::nullopt}};
  EXPECT_EQ(asks_ledger_body(ledger), intro +
                                          "**Switched off on 2026-02-03.** Fennick will not ask again.\n\n"
                                          "## 2026-02 \u00b7 asked 2026-03-01T09:00:00+00:00\n\nsaid yes\n\n"
                                          "## 2026-01 \u00b7 asked 2026-02-01T09:00:00+00:00\n\nAsked for a line\n\n"
                                          "No answer yet.\n\n");
  ledger.silenced_at.reset();
  ledger.asks.clear();
  EXPECT_EQ(asks_ledger_body(ledger), intro + "**Switched off.** Fennick will not ask again.\n\nNothing asked yet.\n");
}

TEST(FavourAsks, OpenMoneyRoundAsksOfTheSubject) {
  qm::testing::TempDir dir;
  const std::string ask = "---\nasked_by: dreamer:money-round\nkind: favour\n";
  dir.write("Registry/ada/questions/a.md", ask + "period: 2026-02\nstatus: open\n---\n");
  dir.write("Registry/ada/questions/b.md", ask + "period: \"2026-02\"\nstatus: answered\n---\n");
  dir.write("Registry/ada/questions/c.md", ask + "period: 2026-02\nstatus: answered\npicked_up_at: x\n---\n");
  dir.write("Registry/bo/questions/d.md", ask + "period: 2026-01\nstatus: open\n---\n");
  dir.write("Registry/bo/questions/e.md", "---\nasked_by: dreamer:money-round\nperiod: 2026-02\nstatus: open\n---\n");
  dir.write("Registry/bo/questions/f.md",
            "---\nasked_by: dreamer:growth-round\nkind: favour\nperiod: 2026-02\n"
            "status: open\n---\n");
  EXPECT_EQ(open_money_round_asks(dir.path(), "2026-02"), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_EQ(open_money_round_asks(dir.path(), "2026-01"), (std::vector<std::string>{"d.md"}));
}

TEST(FavourAsks, StateOfAMoneyPeriod) {
  qm::testing::TempDir dir;
  std::filesystem::create_directories(dir / ".pennyrook");
  dir.write("Notes/money/accepted.md", "# Accepted\n  - 2026-01 with a remark\n- 2026-02\n");
  const std::string today = "2026-03-07";
  const auto none_live = [] { return false; };
  const auto some_live = [] { return true; };
  models::AppConfig config;
  EXPECT_EQ(favour_ask_state(config, dir.path(), "2026-02", none_live, today), FavourAskState::ask);
  EXPECT_EQ(favour_ask_state(config, dir.path(), "2026-02", some_live, today), FavourAskState::run_live);
  EXPECT_EQ(favour_ask_state(config, dir.path(), "2026-03", none_live, today), FavourAskState::not_closed);
  EXPECT_EQ(money_favour_ask_subject(dir.path()), "2026-02");
  ASSERT_TRUE(record_favour_ask(dir.path(), "2026-02", std::nullopt, std::nullopt, 0));
  EXPECT_EQ(favour_ask_state(config, dir.path(), "2026-02", none_live, today), FavourAskState::already_asked);
  EXPECT_EQ(money_favour_ask_subject(dir.path()), std::nullopt);
  config.fennick_asks.silenced = true;
  EXPECT_EQ(favour_ask_state(config, dir.path(), "2026-01", none_live, today), FavourAskState::silenced);
  qm::testing::TempDir other;
  std::filesystem::create_directories(other / ".hearthly");
  EXPECT_EQ(favour_ask_state({}, other.path(), "2026-02", none_live, today), FavourAskState::not_fennick);
}

}  // namespace
}  // namespace qm::services
