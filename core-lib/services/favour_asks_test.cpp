#include "core-lib/services/favour_asks.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

TEST(FavourAsks, OpenFavourAskAndRoundCardCount) {
  testing::TempDir dir;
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
  testing::TempDir dir;
  EXPECT_EQ(read_ask_ledger(dir.path()), models::AskLedger{});
  models::Facts facts;
  facts.transactions = 12;
  facts.questions_asked = 3;
  ASSERT_TRUE(record_favour_ask(dir.path(), "2026-01", std::nullopt, facts, 1'767'225'600));
  ASSERT_TRUE(record_favour_ask(dir.path(), "2026-02", std::string("asked how it went"), std::nullopt, 1'769'904'000));
  ASSERT_TRUE(record_favour_ask(dir.path(), "2026-01", std::string("asked for a line"), std::nullopt, 1'800'000'000));
  const auto ledger = read_ask_ledger(dir.path());
  ASSERT_EQ(ledger.asks.size(), 2u);
  EXPECT_EQ(ledger.asks[0].asked_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(ledger.asks[0].what, "asked for a line");
  EXPECT_EQ(ledger.asks[0].facts, facts);
  const std::string brief = favour_ask_facts_brief(dir.path(), "2026-01");
  EXPECT_NE(brief.find("\n- Times it stopped and asked you: 3\n- Transactions in the ledger: 12\n"), std::string::npos);
  EXPECT_NE(brief.find("- Has answered from their phone: unknown (NOT a no"), std::string::npos);
  EXPECT_TRUE(brief.ends_with("## Already asked \u2014 do not repeat any of these\n\n"
                              "- **2026-02**: asked how it went \u2014 no answer\n"));
  EXPECT_NE(favour_ask_facts_brief(dir.path(), "2026-02").find("*(No fact block was recorded."), std::string::npos);
  // A ledger that does not read counts as empty.
  dir.write("Notes/bookkeeping/asks.md", "---\nasks:\n  - asked_at: x\n---\n");
  EXPECT_EQ(read_ask_ledger(dir.path()), models::AskLedger{});
}

TEST(FavourAsks, StateOfAMoneyPeriod) {
  testing::TempDir dir;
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
  testing::TempDir other;
  std::filesystem::create_directories(other / ".hearthly");
  EXPECT_EQ(favour_ask_state({}, other.path(), "2026-02", none_live, today), FavourAskState::not_fennick);
}

}  // namespace
}  // namespace qm::services
