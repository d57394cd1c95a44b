#include "core-lib/workers/rounds/round_passes.h"

#include <ctime>

#include <fmt/format.h>

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/held_rounds.h"
#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "core-lib/services/config/config_service.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "decisions/bills_check.h"

namespace qm::workers::rounds {

namespace fs = std::filesystem;

services::LocalTime local_time_of(std::chrono::system_clock::time_point instant) {
  const base::LocalReading local = base::local_reading_or_zero(base::unix_seconds(instant));
  return {local.days(), local.seconds_of_day()};
}

std::string day_text(std::int64_t days) { return decisions::day_text(days); }

std::string local_time_text(const services::LocalTime& time) {
  return fmt::format("{} {:02}:{:02}:{:02}", day_text(time.days), time.seconds / 3600, time.seconds / 60 % 60,
                     time.seconds % 60);
}

PassContext with_system_defaults(PassContext c) {
  if (!c.start) c.start = qm::rounds::spawn_dreamer_session;
  if (!c.list_sessions) c.list_sessions = [] { return agents::tmux_session_host()->list_round_sessions(); };
  if (!c.find_live) c.find_live = agents::find_live_round_session;
  if (!c.session_done) c.session_done = agents::session_is_done;
  if (!c.resolve_agent) c.resolve_agent = agents::resolve_claude_at_spawn;
  if (!c.load_config) c.load_config = config::load_config;
  if (!c.record_fired) c.record_fired = services::advance_wakeup;
  if (!c.held_rounds) c.held_rounds = agents::held_rounds_snapshot;
  if (!c.parked_sessions) {
    c.parked_sessions = [] {
      std::vector<std::string> names;
      for (const auto& parked : agents::usage_parked_sessions_snapshot()) names.push_back(parked.session);
      return names;
    };
  }
  return c;
}

Result<qm::rounds::SpawnedRound> start_round(const PassContext& c, const RoundAsk& ask) {
  // The program is looked up for each start: an update of the agent between
  // two starts must not leave the scheduler holding a path that is gone.
  return c.start(qm::rounds::SpawnRequest{.vault = c.vault,
                                          .agent_program = c.resolve_agent(c.agent_program),
                                          .era = std::nullopt,
                                          .note = ask.note,
                                          .period = ask.period,
                                          .map = ask.map,
                                          .cadence = ask.cadence,
                                          .emit = c.emit});
}

bool live_round_of_cadence(const PassContext& c, std::string_view cadence) {
  auto listed = c.list_sessions();
  if (!listed) return false;
  const auto prefixes = agents::round_session_prefixes(cadence);
  for (const std::string& name : *listed) {
    for (const std::string& prefix : prefixes) {
      if (name.starts_with(prefix) && !c.session_done(name)) return true;
    }
  }
  return false;
}

bool demo_household_present(const fs::path& vault) {
  std::error_code ec;
  return fs::is_regular_file(vault / ".pennyrook" / "demo-household", ec);
}

}  // namespace qm::workers::rounds
