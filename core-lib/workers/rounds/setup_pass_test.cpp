#include "core-lib/workers/rounds/setup_pass.h"

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "core-lib/workers/rounds/pass_test_support.h"

namespace qm::workers::rounds {
namespace {

struct SetupBench : testing::PassBench {
  SetupStep step;
  std::vector<std::string> streams;
  std::vector<bool> live_answers;
  std::vector<std::vector<std::string>> cards;
  std::vector<services::LocalTime> recorded;
  std::vector<std::optional<std::filesystem::path>> questions;

  SetupServices services() {
    return {
        .setup_step =
            [this](const std::filesystem::path&, base::Edition edition, bool live, const services::LocalTime&) {
              live_answers.push_back(live);
              return edition == kSchedulerEdition ? step : SetupStep{};
            },
        .raise_not_finished_card = [this](const std::filesystem::path&,
                                          const std::vector<std::string>& labels) { cards.push_back(labels); },
        .record_setup_round = [this](const std::filesystem::path&, base::Edition,
                                     const services::LocalTime& now) { recorded.push_back(now); },
        .work_streams =
            [this](const std::filesystem::path&, base::Edition edition, const std::optional<std::filesystem::path>& q,
                   const services::LocalTime&) {
              questions.push_back(q);
              return edition == kSchedulerEdition ? streams : std::vector<std::string>{};
            },
    };
  }
};

TEST(SetupPass, RunRoundStartsTheFirstRoundAndCountsEvenAFailedStart) {
  qm::testing::LogCapture log;
  SetupBench bench;
  bench.step = {SetupStepKind::run_round, {}};
  bench.failing = {"first-run"};
  setup_and_streams_pass(bench.context(), bench.services());
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].cadence, "first-run");
  EXPECT_FALSE(bench.starts[0].note);
  ASSERT_EQ(bench.recorded.size(), 1u);
  EXPECT_EQ(bench.recorded[0], local_time_of(bench.now));
  EXPECT_EQ(log.at(log::Level::warn),
            std::vector<std::string>{"Setting up: could not start the round: the agent would not start"});
}

TEST(SetupPass, LiveFirstRunIsHandedOnAndGaveUpRaisesTheCard) {
  SetupBench bench;
  bench.live = {{"first-run", std::nullopt}};
  bench.step = {SetupStepKind::gave_up, {"Meals", "Bills"}};
  setup_and_streams_pass(bench.context(), bench.services());
  EXPECT_EQ(bench.live_answers, std::vector<bool>{true});
  EXPECT_EQ(bench.cards, (std::vector<std::vector<std::string>>{{"Meals", "Bills"}}));
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_TRUE(bench.recorded.empty());
}

TEST(SetupPass, EachAnsweredWorkstreamGetsItsRoundAndAFailureDoesNotStopTheNext) {
  qm::testing::LogCapture log;
  SetupBench bench;
  bench.streams = {"shop-orders", "garden"};
  bench.failing = {"shop-orders"};
  setup_and_streams_pass(bench.context(), bench.services());
  ASSERT_EQ(bench.starts.size(), 2u);
  EXPECT_EQ(bench.starts[0].map, "shop-orders");
  EXPECT_EQ(bench.starts[1].map, "garden");
  EXPECT_EQ(bench.starts[1].cadence, "workstream");
  EXPECT_EQ(bench.starts[1].note, std::string(kWorkstreamNote));
  // No configured identity: the work streams are still asked, without a folder.
  EXPECT_EQ(bench.questions.size(), 1u);
  EXPECT_EQ(log.at(log::Level::warn),
            std::vector<std::string>{"Work streams: could not start `shop-orders`: the agent would not start"});
  EXPECT_EQ(log.at(log::Level::info).back(),
            "Work streams: started `garden` for the answer on its card: Dreamer session spawned: "
            "tf-dreamer-workstream-v00000000-1");
}

TEST(SetupPass, AnotherEditionOrTheDemoHouseholdStartsNothing) {
  SetupBench bench;
  bench.step = {SetupStepKind::run_round, {}};
  bench.streams = {"garden"};
  setup_and_streams_pass(bench.context(), bench.services(), base::Edition::Quillmoor);
  EXPECT_TRUE(bench.starts.empty());
  bench.dir.write(".pennyrook/demo-household", "installed\n");
  setup_and_streams_pass(bench.context(), bench.services());
  EXPECT_TRUE(bench.starts.empty());
}

}  // namespace
}  // namespace qm::workers::rounds
