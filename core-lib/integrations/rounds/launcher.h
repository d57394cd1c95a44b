// The round launcher: the one road by which scheduled agent rounds of every
// cadence start (the scheduler's passes, the HTTP trigger job, the questions
// watcher reviving a round, the note queue). It adopts a live round of the
// same cadence, period and map instead of starting a second one.
//
//   auto said = spawn_dreamer_session({.vault = root, .agent_program = claude,
//                                      .note = "look at March", .cadence = "weekly"});
//   // "Dreamer session spawned: tf-dreamer-weekly-v1a2b3c4d-1765900000"
//   // or "Already running: <session>"
//
// Blocking: it lists tmux sessions and starts the agent (seconds). Callers on
// the async runtime run it on the blocking pool.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/codec/json_value.h"
#include "core/models/life_records.h"
#include "platform/error.h"

namespace qm::rounds {

inline constexpr std::string_view kAlreadyRunning = "Already running: ";
inline constexpr std::string_view kSessionSpawned = "Dreamer session spawned: ";

struct SpawnRequest {
  std::filesystem::path vault;
  std::string agent_program;  // the coding agent's program, as the caller found it
  std::optional<models::EraRef> era = std::nullopt;
  std::optional<std::string> note = std::nullopt;    // the person's words or the pass's instruction
  std::optional<std::string> period = std::nullopt;  // YYYY, YYYY-MM or YYYY-Qn
  std::optional<std::string> map = std::nullopt;     // a map slug, or a studio's or workstream's name
  std::string cadence;                               // as the caller has it
  // Receives "dreamer-started" and "dreamer-spawned"; the process-wide event
  // bus when empty.
  std::function<void(std::string_view event, json::Value payload)> emit = nullptr;
};

// "Already running: <session>" or "Dreamer session spawned: <session>"; an
// unknown cadence, a refusal of the consent gate or a failed start is an error.
Result<std::string> spawn_dreamer_session(const SpawnRequest& request);

}  // namespace qm::rounds
