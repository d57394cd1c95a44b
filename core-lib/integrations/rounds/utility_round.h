// The utility round: the hourly chore pass of the coding agent (triage and
// skill tagging of new items, tasks into the inbox, small board and context
// touch-ups, open questions). The worker ticks it every minute; a tick
// starts a session at most once an hour, never while one is still live, and
// under the round start lock.
//
//   UtilityRound round({.vault = root, .agent_program = claude});
//   round.tick();   // once a minute, on a blocking thread
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::rounds {

// "utility-<seconds>": the kind the session host names the session for, so
// the session is one of the system's own ("tf-utility-<seconds>-<vault>-...").
inline constexpr std::string_view kUtilityKindPrefix = "utility-";

std::string utility_round_prompt(std::string_view now, std::string_view vault);

struct UtilityRoundOptions {
  std::filesystem::path vault;
  std::string agent_program;
  bool enabled = true;
  std::chrono::seconds min_interval{3600};
  // Receives "utility-cron-started" and "utility-cron-spawned"; the
  // process-wide event bus when empty.
  std::function<void(std::string_view, json::Value)> emit = nullptr;
  // Clocks; the system's when empty.
  std::function<std::chrono::system_clock::time_point()> system_clock = nullptr;
  std::function<std::chrono::steady_clock::time_point()> steady_clock = nullptr;
};

enum class UtilityTick { other_edition, disabled, too_soon, no_agent, refused, live, started, failed };

class UtilityRound {
 public:
  explicit UtilityRound(UtilityRoundOptions options);
  // One tick: blocks on tmux while it starts a session.
  UtilityTick tick();
  std::optional<std::chrono::steady_clock::time_point> last_run() const { return last_run_; }

 private:
  UtilityRoundOptions options_;
  std::optional<std::chrono::steady_clock::time_point> last_run_;
};

}  // namespace qm::rounds
