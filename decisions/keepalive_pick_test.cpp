#include "decisions/keepalive_pick.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

constexpr std::int64_t kNow = 1'000'000;

MapKeepAliveState map(std::string slug, std::optional<std::int64_t> ago = std::nullopt) {
  MapKeepAliveState s;
  s.slug = std::move(slug);
  if (ago) s.kept_alive_at = kNow - *ago;
  return s;
}

TEST(PickKeepaliveMaps, CarriesRecentMapsAndStartsAtMostOne) {
  using P = std::vector<KeepAlivePick>;
  EXPECT_EQ(pick_keepalive_maps({}, 0, false, kNow), P{});
  const std::vector<MapKeepAliveState> fresh = {map("a"), map("b"), map("c")};
  EXPECT_EQ(pick_keepalive_maps(fresh, 0, false, kNow), (P{{false, "a"}}));
  EXPECT_EQ(pick_keepalive_maps(fresh, 2, false, kNow), P{});
  EXPECT_EQ(pick_keepalive_maps(fresh, 0, true, kNow), P{});
  EXPECT_EQ(pick_keepalive_maps({map("r", 43199)}, 5, false, kNow), (P{{true, "r"}}));
  EXPECT_EQ(pick_keepalive_maps({map("r", 43200)}, 5, false, kNow), P{});
  EXPECT_EQ(pick_keepalive_maps({map("r", 43200)}, 0, false, kNow), (P{{false, "r"}}));
  EXPECT_EQ(pick_keepalive_maps({map("f", -50)}, 5, false, kNow), (P{{true, "f"}}));
  MapKeepAliveState past = map("p"), future = map("q");
  past.kept_alive_at = INT64_MIN;
  future.kept_alive_at = INT64_MAX;
  EXPECT_EQ(pick_keepalive_maps({past, future}, 5, false, kNow), (P{{true, "q"}}));
  EXPECT_EQ(pick_keepalive_maps({map("x", 10), map("y"), map("z", 20)}, 1, false, kNow),
            (P{{true, "x"}, {false, "y"}, {true, "z"}}));
}

TEST(PickKeepaliveMaps, NeverPicksABusyOrPausedMap) {
  for (int which = 0; which < 5; ++which) {
    auto s = map("m", 10);
    switch (which) {
      case 0:
        s.paused = true;
        break;
      case 1:
        s.session_live = true;
        break;
      case 2:
        s.blocker = "held";
        break;
      case 3:
        s.requested = true;
        break;
      case 4:
        s.steps_due = true;
        break;
    }
    EXPECT_TRUE(pick_keepalive_maps({s}, 0, false, kNow).empty()) << which;
  }
}

}  // namespace
}  // namespace qm::decisions
