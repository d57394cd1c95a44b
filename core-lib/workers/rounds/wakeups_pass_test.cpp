#include "core-lib/workers/rounds/wakeups_pass.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core-lib/services/maps/wakeup_schedule.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/testing/log_capture.h"
#include "core-lib/workers/rounds/pass_test_support.h"

namespace qm::workers::rounds {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPromisedParty =
    "---\nrecord: party\nwho: {}\nkind: customer\nsector: organic\nidentity: ours\nnext_step: {}\n"
    "next_step_by: agent\ndue: {}\n---\n## Log\n";

// A vault that has its Strategy studio already: the pass makes none.
void has_strategy(testing::PassBench& bench) {
  bench.dir.write("Notes/lurewell/studios/strategy/CHARTER.md", "---\nrecord: studio\n---\n# Strategy\n");
}

void promise(testing::PassBench& bench, const std::string& map, const std::string& who, const std::string& due) {
  bench.dir.write("Notes/lurewell/maps/" + map + "/parties/" + who + ".md",
                  fmt::format(fmt::runtime(kPromisedParty), who, "send the offer to " + who, due));
}

TEST(WakeupsPass, DueWakeupStartsItsRoundOnceAndIsRecorded) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  bench.map("shop");
  bench.wakeup("early", "2026-03-07T06:00", "growth-round", "shop");
  bench.wakeup("later", "2026-03-07T06:01", "weekly");
  bench.at("2026-03-07 06:00:00");
  promise(bench, "shop", "ann", "2026-03-07");
  wakeups_pass(bench.context());
  // The 06:00 wake-up fires; the promised step waits for 07:00.
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].cadence, "growth-round");
  EXPECT_EQ(bench.starts[0].map, "shop");
  EXPECT_FALSE(bench.starts[0].period);
  EXPECT_NE(bench.starts[0].note->find("(`early`"), std::string::npos);
  // The vault's first map makes its Strategy studio, once.
  EXPECT_EQ(log.at(log::Level::info),
            (std::vector<std::string>{"Made Strategy in this folder (studios::ensure_strategy)",
                                      "Wake-up early (growth-round map shop) started: Dreamer session spawned: "
                                      "tf-dreamer-growth-round-v00000000-1"}));
  const auto left = services::read_wakeups(bench.vault());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "later");
  bench.later(60s);
  wakeups_pass(bench.context());
  ASSERT_EQ(bench.starts.size(), 2u);
  EXPECT_EQ(bench.starts[1].cadence, "weekly");
  EXPECT_FALSE(bench.starts[1].map);
}

// The wake-ups folder is the rounds' to write: a wake-up whose id is not its
// own file's name starts nothing, and its firing never removes the file its
// id points at, outside the folder.
TEST(WakeupsPass, AWakeupWhoseIdLeavesItsFolderIsNotRead) {
  testing::PassBench bench;
  bench.dir.write("Notes/keep.json", "{\"mine\": true}");
  const auto forged = services::wakeups_folder(bench.vault()) / "forged.json";
  std::filesystem::create_directories(forged.parent_path());
  std::ofstream(forged) << R"({"id":"../../Notes/keep","at":"2026-03-07T06:00","repeat":"once","cadence":"weekly",)"
                           R"("instruction":"i","created_at":"2026-01-01T00:00"})";
  bench.at("2026-03-07 06:00:00");
  wakeups_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_TRUE(std::filesystem::exists(bench.vault() / "Notes" / "keep.json"));
  EXPECT_TRUE(services::read_wakeups(bench.vault()).empty());
}

TEST(WakeupsPass, PausedMapWaitsAndItsLineIsWrittenOnlyWhenItChanges) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  has_strategy(bench);
  bench.map("shop", "paused: true\n");
  bench.map("cafe", "paused: true\n");
  bench.wakeup("a", "2026-03-07T10:00", "growth-round", "shop");
  wakeups_pass(bench.context());
  wakeups_pass(bench.context());
  bench.wakeup("b", "2026-03-07T10:00", "growth-round", "cafe");
  wakeups_pass(bench.context());
  wakeups_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_EQ(log.at(log::Level::info),
            (std::vector<std::string>{"Wake-up a waits: its map is paused", "Wake-up b waits: its map is paused",
                                      "Wake-up a waits: its map is paused", "Wake-up b waits: its map is paused"}));
  bench.map("shop");
  wakeups_pass(bench.context());
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].map, "shop");
}

TEST(WakeupsPass, LiveRoundOfTheSameCadenceAndMapHoldsTheWakeup) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  bench.live = {{"growth-round", "shop"}};
  bench.wakeup("a", "2026-03-07T10:00", "growth-round", "shop");
  bench.wakeup("b", "2026-03-07T10:00", "growth-round", "cafe");
  wakeups_pass(bench.context());
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].map, "cafe");
  EXPECT_EQ(log.at(log::Level::info)[0], "Wake-up a waits for the live round tf-dreamer-growth-round-live");
}

TEST(WakeupsPass, FailedStartIsRetriedAfterTheHoldOff) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  bench.failing = {"weekly"};
  bench.wakeup("a", "2026-03-07T10:00", "weekly");
  wakeups_pass(bench.context());
  bench.later(899s);
  wakeups_pass(bench.context());
  EXPECT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(log.at(log::Level::warn),
            std::vector<std::string>{"Wake-up a: could not start its round: the agent would not start"});
  bench.later(1s);
  wakeups_pass(bench.context());
  EXPECT_EQ(bench.starts.size(), 2u);
  EXPECT_EQ(services::read_wakeups(bench.vault()).size(), 1u);
}

TEST(WakeupsPass, StartedWakeupWhoseRecordFailsNeverStartsASecondRound) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  bench.wakeup("a", "2026-03-07T10:00", "weekly");
  auto context = bench.context();
  bool disk_full = true;
  context.record_fired = [&](const std::filesystem::path& vault, const models::Wakeup& w,
                             const services::LocalTime& now) -> Result<void> {
    if (disk_full) return fail("no space left on device");
    return services::advance_wakeup(vault, w, now);
  };
  wakeups_pass(context);
  EXPECT_EQ(log.at(log::Level::warn),
            std::vector<std::string>{"Wake-up a: started, but could not record it: no space left on device"});
  for (int i = 0; i < 4; ++i) {
    bench.later(900s);
    wakeups_pass(context);
  }
  EXPECT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(services::read_wakeups(bench.vault()).size(), 1u);
  // Once the disk takes it, the firing is recorded without a second round.
  disk_full = false;
  bench.later(60s);
  wakeups_pass(context);
  EXPECT_EQ(bench.starts.size(), 1u);
  EXPECT_TRUE(services::read_wakeups(bench.vault()).empty());
}

TEST(WakeupsPass, PromisedStepsWakeOneRoundPerMapFromSevenOnce) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  bench.map("shop");
  promise(bench, "shop", "ann", "2026-03-06");
  promise(bench, "shop", "bob", "2026-03-07");
  promise(bench, "shop", "cyd", "2026-03-09");  // not due yet
  bench.at("2026-03-07 06:59:59");
  wakeups_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
  bench.at("2026-03-07 07:00:00");
  wakeups_pass(bench.context());
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].cadence, "growth-round");
  EXPECT_EQ(bench.starts[0].map, "shop");
  EXPECT_EQ(log.at(log::Level::info).back(),
            "Map shop: 2 promised step(s) due, round started: Dreamer session spawned: "
            "tf-dreamer-growth-round-v00000000-1");
  const auto woken = services::read_promised_steps(bench.vault());
  EXPECT_EQ(woken, (std::set<std::string>{"Notes/lurewell/maps/shop/parties/ann.md|2026-03-06",
                                          "Notes/lurewell/maps/shop/parties/bob.md|2026-03-07"}));
  // Woken for once: later scans start nothing for these steps.
  bench.later(3600s);
  wakeups_pass(bench.context());
  EXPECT_EQ(bench.starts.size(), 1u);
}

TEST(WakeupsPass, PromisedStepsWaitForTheMapsLiveRoundAndTheScanGate) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  has_strategy(bench);
  bench.map("shop");
  promise(bench, "shop", "ann", "2026-03-07");
  bench.live = {{"growth-round", "shop"}};
  wakeups_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_EQ(log.at(log::Level::info),
            std::vector<std::string>{
                "Map shop: 1 promised step(s) due; waiting for the live round tf-dreamer-growth-round-live"});
  EXPECT_TRUE(services::read_promised_steps(bench.vault()).empty());
  bench.live.clear();
  bench.later(599s);
  wakeups_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());  // one scan in 600 s
  bench.later(1s);
  wakeups_pass(bench.context());
  EXPECT_EQ(bench.starts.size(), 1u);
}

TEST(WakeupsPass, DemoHouseholdStopsEverything) {
  testing::PassBench bench;
  bench.dir.write(".pennyrook/demo-household", "installed\n");
  bench.wakeup("a", "2026-03-07T10:00", "weekly");
  wakeups_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
}

}  // namespace
}  // namespace qm::workers::rounds
