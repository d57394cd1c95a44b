// The one-line status of a growth map's rounds on the map home: which of
// five states the map is in and the line each state shows. The line of a
// map whose next round is set keeps "{when}" for the screen to fill with
// the local time of that round.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "decisions/text_tables.h"

namespace qm::decisions {

enum class IdleKind { working = 0, until = 1, paused = 2, waiting = 3, starting = 4 };

struct IdleState {
  IdleKind kind = IdleKind::starting;
  std::optional<std::string> step = std::nullopt;    // working: what the round is at
  std::optional<std::string> when = std::nullopt;    // until: the placeholder the screen fills
  std::optional<std::string> reason = std::nullopt;  // until: why that time
  bool operator==(const IdleState&) const = default;
};

IdleState idle_state_of(bool paused, bool working, const std::optional<std::string>& step, bool held,
                        const std::optional<std::string>& when, const std::optional<std::string>& reason);
std::string idle_status_line(const IdleState& state, const TextLocale& locale);
std::string idle_reason_text(std::string_view reason, bool automatic, const TextLocale& locale);

}  // namespace qm::decisions
