#include "decisions/keepalive_pick.h"

namespace qm::decisions {
namespace {

// now - kept < 12 hours, a time in the future counting as recent; a stored
// time so far off that the difference overflows is judged by its side.
bool is_recent(std::int64_t kept, std::int64_t now) {
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now, kept, &elapsed)) return kept > now;
  return elapsed < kKeepAliveRecentSeconds;
}

}  // namespace

std::vector<KeepAlivePick> pick_keepalive_maps(const std::vector<MapKeepAliveState>& states, std::uint64_t live_count,
                                               bool hold_new, std::int64_t now) {
  bool may_start = live_count < 2 && !hold_new;
  std::vector<KeepAlivePick> picks;
  for (const auto& s : states) {
    if (s.paused || s.blocker || s.requested || s.session_live || s.steps_due) continue;
    if (s.kept_alive_at && is_recent(*s.kept_alive_at, now)) {
      picks.push_back({true, s.slug});
    } else if (may_start) {
      picks.push_back({false, s.slug});
      may_start = false;
    }
  }
  return picks;
}

}  // namespace qm::decisions
