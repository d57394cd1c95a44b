#include "core-lib/workers/rounds/asks_passes.h"

#include <gtest/gtest.h>

#include "core-lib/services/studios/favour_asks.h"
#include "base/testing/log_capture.h"
#include "core-lib/workers/rounds/pass_test_support.h"

namespace qm::workers::rounds {
namespace {

using namespace std::chrono_literals;

struct AsksBench : testing::PassBench {
  AsksBench() {
    // A legacy money vault: the accepted months are its closed periods.
    std::filesystem::remove_all(dir / ".tallyfern");
    std::filesystem::create_directories(dir / ".pennyrook");
  }
  PassContext ctx() {
    PassContext c = context();
    c.load_config = [] { return Result<models::AppConfig>(models::AppConfig{}); };
    return c;
  }
  void ask_file(const std::string& rel, const std::string& status, const std::string& asked_at) {
    dir.write(rel, "---\nstatus: " + status + "\nasked_at: " + asked_at + "\n---\nWhich account?\n");
  }
};

TEST(AsksPasses, OpenAndStaleAsk) {
  const auto now = std::chrono::system_clock::from_time_t(1'800'000'000);  // 2027-01-15T08:00:00Z
  struct Case {
    std::string text;
    bool stale;
  };
  const std::vector<Case> cases = {
      {"---\nstatus: open\nasked_at: 2027-01-15T07:58:00Z\n---\n", true},
      {"---\nstatus: open\nasked_at: 2027-01-15T07:59:30Z\n---\n", false},  // 30 s old
      {"---\nstatus: open\nasked_at: yesterday\n---\n", false},
      {"---\nstatus: open\n---\n", false},
      {"---\nstatus: answered\nasked_at: 2027-01-15T07:00:00Z\n---\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ask_is_open_and_stale(c.text, now), c.stale) << c.text;
}

TEST(AsksPasses, FavourAskIsRecordedAndStartsOneAfterCloseRound) {
  qm::testing::LogCapture log;
  AsksBench bench;
  bench.dir.write("Notes/money/accepted.md", "# Accepted\n\n- 2026-01 checked\n- 2026-02\n");
  money_asks_pass(bench.ctx());
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].cadence, "after-close");
  EXPECT_EQ(bench.starts[0].period, "2026-02");
  EXPECT_TRUE(bench.starts[0].note->starts_with(
      "## This close\n\nThe person has just confirmed that **2026-02** is accounted for. These are the only figures"));
  EXPECT_EQ(log.at(log::Level::info), std::vector<std::string>{"Money favour ask for 2026-02: ask"});
  const auto ledger = services::read_ask_ledger(bench.vault());
  ASSERT_EQ(ledger.asks.size(), 1u);
  EXPECT_EQ(ledger.asks[0].period, "2026-02");
  // Asked once: the next run finds no unasked period and starts nothing.
  money_asks_pass(bench.ctx());
  EXPECT_EQ(bench.starts.size(), 1u);
}

TEST(AsksPasses, AnOpenAskCardOfTheSubjectIsRecordedWithoutASecondRound) {
  qm::testing::LogCapture log;
  AsksBench bench;
  bench.dir.write("Notes/money/accepted.md", "- 2026-02\n");
  // An ask card of another period changes nothing; one of this period asks already.
  bench.dir.write("Registry/ada/questions/old.md",
                  "---\nasked_by: dreamer:money-round\nkind: favour\nperiod: 2026-01\nstatus: open\n---\n");
  bench.dir.write("Registry/ada/questions/ask.md",
                  "---\nasked_by: dreamer:money-round\nkind: favour\nperiod: 2026-02\nstatus: open\n---\n");
  money_asks_pass(bench.ctx());
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_EQ(services::read_ask_ledger(bench.vault()).asks.size(), 1u);
  EXPECT_EQ(log.at(log::Level::info).back(), "Money favour ask for 2026-02: an ask card is already open (ask.md)");
}

TEST(AsksPasses, StateLineIsSharedAndWrittenOnChangeOnly) {
  qm::testing::LogCapture log;
  AsksBench bench;
  bench.dir.write("Notes/money/accepted.md", "- 2026-02\n");
  bench.sessions = {"tf-dreamer-weekly-v0a1b2c3d-1"};
  money_asks_pass(bench.ctx());
  money_asks_pass(bench.ctx());
  EXPECT_TRUE(bench.starts.empty());
  bench.sessions.clear();
  money_asks_pass(bench.ctx());
  EXPECT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(log.at(log::Level::info),
            (std::vector<std::string>{"Money favour ask for 2026-02: run_live", "Money favour ask for 2026-02: ask"}));
}

TEST(AsksPasses, SilencedOrUnconfiguredAsksStartNothing) {
  AsksBench bench;
  bench.dir.write("Notes/money/accepted.md", "- 2026-02\n");
  auto context = bench.ctx();
  context.load_config = [] {
    models::AppConfig config;
    config.fennick_asks.silenced = true;
    return Result<models::AppConfig>(config);
  };
  money_asks_pass(context);
  context.load_config = [] { return Result<models::AppConfig>(fail("config.json is damaged")); };
  money_asks_pass(context);
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_TRUE(services::read_ask_ledger(bench.vault()).asks.empty());
}

TEST(AsksPasses, OpenAskStartsOneMoneyRoundEveryFiveMinutesAtMost) {
  qm::testing::LogCapture log;
  AsksBench bench;
  bench.at("2026-03-07 12:00:00");
  bench.ask_file("Notes/money/asks/a.MD", "open", "2026-03-07T10:00:00Z");
  bench.ask_file("Notes/money/asks/b.markdown", "open", "2026-03-07T10:00:00Z");
  money_asks_pass(bench.ctx());
  EXPECT_TRUE(bench.starts.empty());                                        // neither name ends in .md
  bench.ask_file("Notes/money/asks/c.md", "open", "2026-03-07T10:59:30Z");  // 30 s old (12:00 Berlin is 11:00Z)
  money_asks_pass(bench.ctx());
  EXPECT_TRUE(bench.starts.empty());
  // Two sets with open asks: one money round.
  bench.dir.write("Notes/money/sets/home.md", "---\nname: Home\n---\n");
  bench.dir.write("Notes/money/sets/shop.md", "---\nname: Shop\n---\n");
  bench.ask_file("Notes/money/home/asks/d.md", "open", "2026-03-07T10:00:00Z");
  bench.ask_file("Notes/money/shop/asks/e.md", "open", "2026-03-07T10:00:00Z");
  money_asks_pass(bench.ctx());
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].cadence, "money-round");
  EXPECT_FALSE(bench.starts[0].note);
  EXPECT_EQ(log.at(log::Level::info).back(),
            "An ask in a set's asks/ is still open with no round running \u2014 starting one");
  // A live money round of any period holds it; then 300 s must have passed.
  bench.sessions = {"tf-dreamer-money-round-2026-02-v0a1b2c3d-1"};
  bench.later(400s);
  money_asks_pass(bench.ctx());
  EXPECT_EQ(bench.starts.size(), 1u);
  bench.sessions.clear();
  money_asks_pass(bench.ctx());
  EXPECT_EQ(bench.starts.size(), 2u);
  bench.later(299s);
  money_asks_pass(bench.ctx());
  EXPECT_EQ(bench.starts.size(), 2u);
}

}  // namespace
}  // namespace qm::workers::rounds
