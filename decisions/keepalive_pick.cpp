#include "decisions/keepalive_pick.h"

namespace qm::decisions {

std::vector<KeepAlivePick> pick_keepalive_maps(const std::vector<MapKeepAliveState>& states, std::uint64_t live_count,
                                               bool hold_new, std::int64_t now) {
  bool may_start = live_count < 2 && !hold_new;
  std::vector<KeepAlivePick> picks;
  for (const auto& s : states) {
    if (s.paused || s.blocker || s.requested || s.session_live || s.steps_due) continue;
    if (s.kept_alive_at && now - *s.kept_alive_at < kKeepAliveRecentSeconds) {
      picks.push_back({true, s.slug});
    } else if (may_start) {
      picks.push_back({false, s.slug});
      may_start = false;
    }
  }
  return picks;
}

}  // namespace qm::decisions
