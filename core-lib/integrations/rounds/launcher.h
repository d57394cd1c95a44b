// The round launcher: the one road by which scheduled agent rounds of every
// cadence start (the scheduler's passes, the HTTP trigger job, the questions
// watcher reviving a round, the note queue). It adopts a live round of the
// same cadence, period and map instead of starting a second one.
//
//   auto said = spawn_dreamer_session({.vault = root, .agent_program = claude,
//                                      .note = "look at March", .cadence = "weekly"});
//   if (said && said->how == SpawnedRound::How::spawned) use(said->session);
//   said->said();  // "Dreamer session spawned: tf-dreamer-weekly-v1a2b3c4d-1765900000"
//                  // or "Already running: <session>"
//
// Blocking: it lists tmux sessions and starts the agent (seconds). Callers on
// the async runtime run it on the blocking pool. Starts are serialised by the
// round start lock (session_calls.h), under which the launcher looks for a
// live round once more: two triggers of one round at the same moment start
// it once, and the second adopts the session the first started.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core/models/dreamer_cadence.h"
#include "core/models/life_records.h"
#include "platform/error.h"

namespace qm::rounds {

inline constexpr std::string_view kAlreadyRunning = "Already running: ";
inline constexpr std::string_view kSessionSpawned = "Dreamer session spawned: ";

// What a launch did: started a new session for the round, or found the
// round's live session and adopted it.
struct SpawnedRound {
  enum class How { spawned, already_running };
  How how = How::spawned;
  std::string session;
  // "Dreamer session spawned: <session>" or "Already running: <session>":
  // the launch as logs and events word it.
  std::string said() const;
};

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
  // The current time; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> clock = nullptr;
};

// "dreamer-<word>[-<period>][--<map>]" with the period and map the launcher
// keeps: the trimmed period when it is a period label, the map when it is a
// slug.
std::string dreamer_round_id(models::DreamerCadence cadence, const std::optional<std::string>& period,
                             const std::optional<std::string>& map);

// The prompt a launch types, without the closing blocks the session host adds.
std::string dreamer_prompt(const SpawnRequest& request, models::DreamerCadence cadence, std::string_view now,
                           std::string_view today);

// The session started or adopted; an unknown cadence, a refusal of the
// consent gate or a failed start is an error.
Result<SpawnedRound> spawn_dreamer_session(const SpawnRequest& request);

}  // namespace qm::rounds
