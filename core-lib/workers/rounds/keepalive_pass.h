// The pass that keeps every growth map with something for the person: an
// open card, a round working on it, or a next round booked. A map whose
// round ended a short while ago gets its next round booked for 07:00; a map
// quiet for longer gets a growth round at once, one map a run.
//
//   map_keepalive_pass(context);   // once a minute, after the wake-ups pass
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/workers/rounds/round_passes.h"

namespace qm::workers::rounds {

inline constexpr std::int64_t kRecentRoundSeconds = 43'200;
inline constexpr std::chrono::seconds kFailedMapBackoff{900};

inline constexpr std::string_view kKeepaliveStartNote =
    "**You were started because this map had nothing for the person**: no open card, no round, and no next round "
    "booked. Work the map as the skill says, and before you end leave the person the next move as a card, or, when "
    "there is truly nothing to ask yet, book this map's next round with `schedule_round` (`map`, `at`, and a short "
    "`reason` the person reads on Home, e.g. *waiting for a week of data*).";

// A live growth round's session with the map slug its name carries (none:
// the round works every map); nothing for any other name.
std::optional<std::pair<std::string, std::optional<std::string>>> live_growth_round_session(std::string_view name);

struct KeepaliveFacts {
  std::string slug;
  std::optional<std::int64_t> seen;  // local wall-clock seconds
  bool live = false;
  bool open_card = false;
  bool paused = false;
  bool held = false;
  bool lined_up = false;  // an agent step due or to come, or a growth-round wake-up booked
};

enum class KeepaliveAct { book, start };

// In the maps' order: paused, carded, live, held or lined-up maps get
// nothing; one seen within 12 hours is booked; otherwise the first such map
// is started when fewer than 2 map rounds run and none is parked. The map
// whose start failed lately (`backing_off`) is passed over, so that one
// broken map does not keep every other quiet map waiting.
std::vector<std::pair<KeepaliveAct, std::string>> decide_keepalive(
    const std::vector<KeepaliveFacts>& maps, std::size_t live_map_rounds, bool parked, std::int64_t now,
    const std::optional<std::string>& backing_off = std::nullopt);

void map_keepalive_pass(const PassContext& context);

}  // namespace qm::workers::rounds
