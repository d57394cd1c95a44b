#include "core-lib/workers/rounds/keepalive_pass.h"

#include <gtest/gtest.h>

#include "core-lib/services/maps/growth_map_files.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/testing/log_capture.h"
#include "core-lib/workers/rounds/pass_test_support.h"

namespace qm::workers::rounds {
namespace {

using namespace std::chrono_literals;

std::int64_t wall(const std::string& local) {
  const auto t = local_time_of(testing::local_instant(local));
  return t.days * 86'400 + t.seconds;
}

std::vector<std::optional<std::string>> started_maps(const testing::PassBench& bench) {
  std::vector<std::optional<std::string>> out;
  for (const auto& s : bench.starts) out.push_back(s.map);
  return out;
}

TEST(KeepalivePass, LiveGrowthRoundSessionNames) {
  using Found = std::optional<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    std::string name;
    Found found;
  };
  const std::vector<Case> cases = {
      {"tf-dreamer-growth-round--shop-v0a1b2c3d-1765900000",
       std::pair{std::string("tf-dreamer-growth-round--shop-v0a1b2c3d-1765900000"),
                 std::optional<std::string>("shop")}},
      {"tf-dreamer-map-scan-v0a1b2c3d-1765900000",
       std::pair{std::string("tf-dreamer-map-scan-v0a1b2c3d-1765900000"), std::optional<std::string>()}},
      {"tf-dreamer-weekly-v0a1b2c3d-1765900000", std::nullopt},
      {"tf-yours-v0a1b2c3d-1765900000", std::nullopt},
      {"growth-round", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(live_growth_round_session(c.name), c.found) << c.name;
}

TEST(KeepalivePass, DecisionStartsOneQuietMapAndBooksRecentOnes) {
  const std::int64_t now = 1'000'000;
  auto map = [](std::string slug, std::optional<std::int64_t> seen = std::nullopt) {
    KeepaliveFacts f;
    f.slug = std::move(slug);
    f.seen = seen;
    return f;
  };
  std::vector<KeepaliveFacts> maps = {map("alpha"),
                                      map("beta"),
                                      map("gamma", now - 2 * 3600),
                                      map("delta", now - kRecentRoundSeconds),  // 12 h ago: quiet
                                      map("eps", now - 3600),
                                      map("zeta", now - 3600)};
  maps[4].paused = true;
  maps[5].lined_up = true;
  using Acts = std::vector<std::pair<KeepaliveAct, std::string>>;
  EXPECT_EQ(decide_keepalive(maps, 0, false, now),
            (Acts{{KeepaliveAct::start, "alpha"}, {KeepaliveAct::book, "gamma"}}));
  // Two map rounds, or a parked one: bookings only.
  EXPECT_EQ(decide_keepalive(maps, 2, false, now), (Acts{{KeepaliveAct::book, "gamma"}}));
  EXPECT_EQ(decide_keepalive(maps, 1, true, now), (Acts{{KeepaliveAct::book, "gamma"}}));
  maps[0].open_card = true;
  maps[1].held = true;
  EXPECT_EQ(decide_keepalive(maps, 1, false, now),
            (Acts{{KeepaliveAct::book, "gamma"}, {KeepaliveAct::start, "delta"}}));
}

TEST(KeepalivePass, QuietMapsStartOneARunAndAreRecordedSeen) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  for (const char* slug : {"beta", "alpha", "gamma"}) bench.map(slug);
  map_keepalive_pass(bench.context());
  EXPECT_EQ(started_maps(bench), (std::vector<std::optional<std::string>>{"alpha"}));
  EXPECT_EQ(bench.starts[0].cadence, "growth-round");
  EXPECT_EQ(bench.starts[0].note, std::string(kKeepaliveStartNote));
  EXPECT_EQ(std::string(kKeepaliveStartNote).size(), 398u);
  EXPECT_EQ(log.at(log::Level::info).back(),
            "Map alpha: nothing for the person, no round, nothing booked; round started: Dreamer session spawned: "
            "tf-dreamer-growth-round-v00000000-1");
  EXPECT_EQ(services::read_map_keepalive(bench.vault()).at("alpha"), wall("2026-03-07 12:00:00"));
  // alpha's round is live now; the next run starts beta.
  bench.sessions = {"tf-dreamer-growth-round--alpha-v0a1b2c3d-1"};
  bench.later(60s);
  map_keepalive_pass(bench.context());
  EXPECT_EQ(started_maps(bench), (std::vector<std::optional<std::string>>{"alpha", "beta"}));
  EXPECT_EQ(services::read_map_keepalive(bench.vault()).at("alpha"), wall("2026-03-07 12:01:00"));
  // Two live map rounds: nothing more starts.
  bench.sessions.push_back("tf-dreamer-growth-round--beta-v0a1b2c3d-2");
  map_keepalive_pass(bench.context());
  EXPECT_EQ(bench.starts.size(), 2u);
}

TEST(KeepalivePass, EndedRoundIsBookedForSevenAndTheBookingHoldsTheMap) {
  qm::testing::LogCapture log;
  testing::PassBench bench;
  bench.map("shop");
  bench.map("cafe");
  ASSERT_TRUE(services::write_map_keepalive(
      bench.vault(), {{"shop", wall("2026-03-07 01:00:00")}, {"cafe", wall("2026-03-06 23:59:59")}}));
  map_keepalive_pass(bench.context());
  // shop ended 11 hours ago: booked; cafe 12 hours and 1 second ago: started.
  EXPECT_EQ(started_maps(bench), (std::vector<std::optional<std::string>>{"cafe"}));
  const auto wakeups = services::read_wakeups(bench.vault());
  ASSERT_EQ(wakeups.size(), 1u);
  EXPECT_EQ(wakeups[0].map, "shop");
  EXPECT_EQ(wakeups[0].at, "2026-03-08T07:00");
  const auto info = log.at(log::Level::info);
  EXPECT_NE(std::find(info.begin(), info.end(),
                      "Map shop: its round ended leaving no card and no next round; booked 2026-03-08 07:00:00 (" +
                          wakeups[0].id + ")"),
            info.end());
  // cafe's round is not seen running a minute later: it ended, and is booked.
  bench.later(60s);
  map_keepalive_pass(bench.context());
  EXPECT_EQ(services::read_wakeups(bench.vault()).size(), 2u);
  // Booked maps are held by their wake-ups: nothing more happens.
  bench.later(60s);
  map_keepalive_pass(bench.context());
  EXPECT_EQ(services::read_wakeups(bench.vault()).size(), 2u);
  EXPECT_EQ(bench.starts.size(), 1u);
}

TEST(KeepalivePass, MapsWithSomethingForThePersonAreLeftAlone) {
  testing::PassBench bench;
  bench.map("apaused", "paused: true\n");
  bench.map("bcard");
  bench.dir.write("Registry/ada/questions/ask.md",
                  "---\nstatus: open\nbooks: bcard\nasked_by: dreamer:growth-round\n---\n# Question\nWhich?\n");
  bench.map("cheld");
  models::HeldRound held;
  held.cadence = "growth-round";
  held.map = "cheld";
  held.reason = "stalled";
  bench.held = {held};
  bench.map("dstep");
  bench.dir.write("Notes/lurewell/maps/dstep/parties/ann.md",
                  "---\nrecord: party\nwho: ann\nkind: customer\nsector: organic\nidentity: ours\nnext_step: call\n"
                  "next_step_by: agent\ndue: 2026-03-20\n---\n## Log\n");
  bench.map("ewoken");
  bench.wakeup("w1", "2026-03-09T09:00", "growth-round", "ewoken");
  map_keepalive_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_EQ(services::read_wakeups(bench.vault()).size(), 1u);
}

TEST(KeepalivePass, LiveRoundWithoutMapMarksEveryMapSeen) {
  testing::PassBench bench;
  bench.map("alpha");
  bench.map("beta");
  bench.sessions = {"tf-dreamer-map-scan-v0a1b2c3d-1"};
  map_keepalive_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_TRUE(services::read_wakeups(bench.vault()).empty());
  const auto seen = services::read_map_keepalive(bench.vault());
  EXPECT_EQ(seen.size(), 2u);
}

TEST(KeepalivePass, ParkedRoundStopsStartsButNotBookings) {
  testing::PassBench bench;
  bench.map("alpha");
  bench.map("shop");
  ASSERT_TRUE(services::write_map_keepalive(bench.vault(), {{"shop", wall("2026-03-07 10:00:00")}}));
  bench.map("zlive");
  bench.sessions = {"tf-dreamer-growth-round--zlive-v0a1b2c3d-1"};
  bench.parked = {"tf-dreamer-growth-round--zlive-v0a1b2c3d-1"};
  map_keepalive_pass(bench.context());
  EXPECT_TRUE(bench.starts.empty());
  EXPECT_EQ(services::read_wakeups(bench.vault()).size(), 1u);
}

TEST(KeepalivePass, FailedStartBacksOffThatMapOnlyAndItsLineIsWrittenOnce) {
  testing::PassBench bench;
  for (const char* slug : {"rovu", "sigma", "tau"}) bench.map(slug);
  bench.failing = {"rovu", "sigma"};
  map_keepalive_pass(bench.context());  // rovu fails
  bench.later(60s);
  map_keepalive_pass(bench.context());  // rovu backs off; sigma is tried and fails
  bench.later(60s);
  map_keepalive_pass(bench.context());  // only the last failure backs off: rovu again
  EXPECT_EQ(started_maps(bench), (std::vector<std::optional<std::string>>{"rovu", "sigma", "rovu"}));
  bench.failing = {"sigma"};
  bench.later(60s);
  map_keepalive_pass(bench.context());  // rovu backs off again; sigma fails again
  bench.later(60s);
  map_keepalive_pass(bench.context());  // sigma backs off; rovu now starts
  EXPECT_EQ(started_maps(bench), (std::vector<std::optional<std::string>>{"rovu", "sigma", "rovu", "sigma", "rovu"}));
  // The same failure text in a row is written once.
  testing::PassBench quiet;
  quiet.map("rovu");
  quiet.failing = {"rovu"};
  qm::testing::LogCapture again;
  for (int i = 0; i < 3; ++i) {
    map_keepalive_pass(quiet.context());
    quiet.later(900s);
  }
  EXPECT_EQ(quiet.starts.size(), 3u);
  EXPECT_EQ(again.at(log::Level::info),
            std::vector<std::string>{"Map rovu: could not start its round: the agent would not start"});
}

TEST(KeepalivePass, NothingWithoutConsentOrListingOrWithTheDemoHousehold) {
  for (int which = 0; which < 3; ++which) {
    testing::PassBench bench;
    bench.map("alpha");
    if (which == 0) std::filesystem::remove(bench.vault() / ".tallyfern/browser-handover.json");
    if (which == 1) bench.listing_fails = true;
    if (which == 2) bench.dir.write(".pennyrook/demo-household", "installed\n");
    map_keepalive_pass(bench.context());
    EXPECT_TRUE(bench.starts.empty()) << which;
    EXPECT_FALSE(std::filesystem::exists(bench.vault() / ".tallyfern" / services::kMapKeepaliveFile)) << which;
  }
}

}  // namespace
}  // namespace qm::workers::rounds
