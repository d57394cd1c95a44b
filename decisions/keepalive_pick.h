// Which growth maps a keep-alive round works on now: maps kept alive within
// the last 12 hours carry on, and at most one further map starts when the
// rounds allow a new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::decisions {

inline constexpr std::int64_t kKeepAliveRecentSeconds = 43200;

// One growth map as the map keep-alive sees it.
struct MapKeepAliveState {
  std::optional<std::int64_t> kept_alive_at;  // seconds since 1970 UTC
  std::string slug;
  std::optional<std::string> blocker;  // present: not to be kept alive now
  bool paused = false;
  bool requested = false;
  bool session_live = false;
  bool steps_due = false;
};

struct KeepAlivePick {
  bool continuing = false;
  std::string slug;
  friend bool operator==(const KeepAlivePick&, const KeepAlivePick&) = default;
};

std::vector<KeepAlivePick> pick_keepalive_maps(const std::vector<MapKeepAliveState>& states, std::uint64_t live_count,
                                               bool hold_new, std::int64_t now);

}  // namespace qm::decisions
