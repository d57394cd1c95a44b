// What the round scheduler's passes share: their inputs, the clocks they
// read, the way they start a round and the check for a live round of a
// cadence. Each pass is one function over a PassContext; it reports through
// the log only and never fails towards the scheduler.
//
//   PassContext context{.vault = root, .agent_program = claude, .memory = &memory};
//   wakeups_pass(context);   // starts the rounds of due wake-ups
//
// Every outside effect is a field with the system's own default, so a test
// can pin the clocks, and see the starts without a coding agent.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/integrations/rounds/launcher.h"
#include "core-lib/services/maps/wakeup_schedule.h"
#include "core-lib/workers/rounds/scheduler_memory.h"
#include "core/models/config_record.h"
#include "core/models/held_round.h"
#include "platform/error.h"

namespace qm::workers::rounds {

// The clocks of the scheduler. The local zone is the process's (TZ).
struct SchedulerClock {
  std::function<std::chrono::system_clock::time_point()> system = [] { return std::chrono::system_clock::now(); };
  std::function<SteadyTime()> steady = [] { return std::chrono::steady_clock::now(); };
};

// The local date and time of an instant in the process's time zone.
services::LocalTime local_time_of(std::chrono::system_clock::time_point instant);
// "YYYY-MM-DD" of a count of days since 1970-01-01.
std::string day_text(std::int64_t days);
// "YYYY-MM-DD HH:MM:SS".
std::string local_time_text(const services::LocalTime& time);

using RoundStarter = std::function<Result<qm::rounds::SpawnedRound>(const qm::rounds::SpawnRequest&)>;
using SessionLister = std::function<Result<std::vector<std::string>>()>;
using LiveRoundFinder = std::function<std::optional<std::string>(
    std::string_view cadence, const std::optional<std::string>& period, const std::optional<std::string>& map)>;

struct PassContext {
  std::filesystem::path vault;
  std::string agent_program;
  // Handed on unchanged to every start; the event bus when empty.
  std::function<void(std::string_view event, json::Value payload)> emit = nullptr;
  SchedulerMemory* memory = nullptr;
  SchedulerClock clock = {};
  // The round launcher.
  RoundStarter start = nullptr;
  // The round sessions in tmux.
  SessionLister list_sessions = nullptr;
  // A live round session of (cadence, period, map).
  LiveRoundFinder find_live = nullptr;
  // Whether a session's round has finished (its done file).
  std::function<bool(std::string_view)> session_done = nullptr;
  // The agent program for a start made now.
  std::function<std::string(std::string_view)> resolve_agent = nullptr;
  // The rounds held back for a retry, and the sessions parked on a usage limit.
  std::function<std::vector<models::HeldRound>()> held_rounds = nullptr;
  std::function<std::vector<std::string>()> parked_sessions = nullptr;
  // Records that a due wake-up fired (removes or moves it on).
  std::function<Result<void>(const std::filesystem::path&, const models::Wakeup&, const services::LocalTime&)>
      record_fired = nullptr;
  // The configuration, read by the passes that need it.
  std::function<Result<models::AppConfig>()> load_config = nullptr;
};

// The context's empty effects filled with the system's own.
PassContext with_system_defaults(PassContext context);

struct RoundAsk {
  std::string cadence;
  std::optional<std::string> note = std::nullopt;
  std::optional<std::string> period = std::nullopt;
  std::optional<std::string> map = std::nullopt;
};

// Re-resolves the agent program, then starts (or adopts) the round.
Result<qm::rounds::SpawnedRound> start_round(const PassContext& context, const RoundAsk& ask);

// Some listed session of one of the cadence's prefixes whose round has not
// finished; period and map play no part. A failed listing counts as none.
bool live_round_of_cadence(const PassContext& context, std::string_view cadence);

// True when the demo household is installed: most passes then do nothing.
bool demo_household_present(const std::filesystem::path& vault);

}  // namespace qm::workers::rounds
