#include "core-lib/integrations/rounds/launcher.h"

#include <ctime>

#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/integrations/agents/round_start.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/rounds/life_story_prompt.h"
#include "core-lib/integrations/rounds/round_prompts.h"
#include "core-lib/integrations/rounds/round_sections.h"
#include "core-lib/services/period_close/period_close_runs.h"
#include "core-lib/integrations/rounds/session_calls.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/studios/strategy_studio.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "base/edition_in_force.h"
#include "core-lib/services/registry_index/calendar.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/maps/map_records.h"

namespace qm::rounds {

namespace {

constexpr std::string_view kLauncherLog = "quillmoor::workers::dreamer_cron";
using models::DreamerCadence;

std::string era_debug(const std::optional<models::EraRef>& era) {
  if (!era) return "none";
  return fmt::format(
      "EraRef {{ slug: {:?}, name: {:?}, date_start: {:?}, date_end: {:?}, top_places: [{}], top_people: [{}] }}",
      era->slug, era->name, era->date_start, era->date_end, fmt::join(era->top_places, ", "),
      fmt::join(era->top_people, ", "));
}

std::string utc_text(std::chrono::system_clock::time_point t) {
  return base::format_rfc3339(base::UtcTime::from(t), "+00:00");
}

std::string local_day(std::chrono::system_clock::time_point t) {
  return index::local_date_text(std::chrono::system_clock::to_time_t(t));
}

std::optional<std::string> valid_period(const std::optional<std::string>& period) {
  if (!period) return std::nullopt;
  return agents::parse_period(*period);
}

std::optional<std::string> trimmed_nonblank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(base::trim(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::string dreamer_round_id(DreamerCadence cadence, const std::optional<std::string>& period,
                             const std::optional<std::string>& map) {
  return models::round_key(models::cadence_word(cadence), valid_period(period),
                           map ? agents::parse_slug(*map) : std::nullopt);
}

std::string dreamer_prompt(const SpawnRequest& r, DreamerCadence cadence, std::string_view now,
                           std::string_view today) {
  const std::string vault = base::lossy_utf8(r.vault.string());
  std::string prompt = cadence == DreamerCadence::Monthly ? build_life_story_prompt(now, vault, today, r.period)
                                                          : build_round_prompt(cadence, now, vault, today, r.era);
  prompt += "\n\n" + round_language_section();
  const auto slug = r.map ? agents::parse_slug(*r.map) : std::nullopt;
  if (cadence == DreamerCadence::GrowthRound && slug) {
    prompt += "\n\n" + one_map_scan_paragraph(*slug);
    if (auto due = map_round_facts(r.vault, *slug, today)) {
      log::info(kLauncherLog, "growth round for {} is a step-back: {}", *slug,
                decisions::maps::step_back_reasons_debug(due->reasons));
      prompt += "\n\n" + decisions::maps::step_back_instruction(*due);
    }
  } else if (cadence == DreamerCadence::GrowthRound) {
    const auto notes = services::list_map_notes(r.vault);
    for (const auto& [map, text] : decisions::maps::list_growth_maps(notes.files))
      if (auto due = map_round_facts(r.vault, map, today))
        prompt += "\n\n" + decisions::maps::step_back_instruction(*due);
  } else if (cadence == DreamerCadence::Studio && slug) {
    prompt += "\n\n" + services::strategy_brief_intro(r.vault, *slug);
  } else if (cadence == DreamerCadence::Workstream && slug) {
    prompt += "\n\n" + workstream_round_brief(*slug);
    // The desktop edition runs the work streams: its folder word names them.
    if (auto streams = services::streams_round_prompt(r.vault, base::edition_in_force(), *slug, today))
      prompt += "\n\n" + *streams;
    if (*slug == "week-ahead")
      prompt +=
          "\n\n" + weekly_orientation_section(has_weekly_orientation_skill(r.vault),
                                              fmt::format("{} tool week_ahead_calendar", base::kDaemonProgramName));
  }
  if (auto note = trimmed_nonblank(r.note)) prompt += "\n\n" + *note;
  if (auto period = period_close_section(cadence, r.period)) prompt += "\n\n" + *period;
  return prompt;
}

std::string SpawnedRound::said() const {
  return std::string(how == How::already_running ? kAlreadyRunning : kSessionSpawned) + session;
}

Result<SpawnedRound> spawn_dreamer_session(const SpawnRequest& r) {
  const auto cadence = models::parse_cadence(r.cadence);
  if (!cadence) {
    log::warn(kLauncherLog, "Refusing unknown dreamer cadence {}: add an arm to parse_cadence", r.cadence);
    return fail("unknown dreamer cadence " + r.cadence);
  }
  const auto name = models::cadence_name(*cadence);
  log::info(kLauncherLog, "Dreamer trigger for cadence: {} (era: {})", name, era_debug(r.era));
  auto adopted = [&](const std::string& live) {
    log::info(kLauncherLog, "Dreamer trigger for {} adopted live session {} instead of spawning a second", name, live);
    return SpawnedRound{.how = SpawnedRound::How::already_running, .session = live};
  };
  // The live round is looked for as the round this trigger would start: by
  // the cadence's word ("daily" starts the narrative round), the period and
  // the map that enter its round id. Looked for as written, "daily" or a
  // period with blanks around it would never find its own round and would
  // start it a second time.
  const std::string word(models::cadence_word(*cadence));
  const auto kept_period = valid_period(r.period);
  const auto kept_map = r.map ? agents::parse_slug(*r.map) : std::nullopt;
  auto clock = [&] { return r.clock ? r.clock() : std::chrono::system_clock::now(); };
  const auto period = valid_period(r.period);
  auto emit = [&](std::string_view event, json::Value payload) {
    if (r.emit)
      r.emit(event, std::move(payload));
    else
      runtime::emit_event(event, std::move(payload));
  };
  Result<std::string> session = fail("not started");
  std::string started_at;
  {
    // The start lock is taken before the live round is looked for, and
    // before the events: a trigger that finds the round started meanwhile
    // adopts it and announces nothing, and one look at tmux serves both. The
    // client that looked makes the new round's session.
    std::lock_guard lock(round_start_lock());
    auto look = agents::look_for_live_round_session(word, kept_period, kept_map);
    if (look.live) return adopted(*look.live);
    // Said as it stands, not as a failed spawn: nothing was tried, and the
    // person has to act on this computer before any round can run.
    if (auto paused = agents::rounds_paused_reason()) return fail(*paused);
    if (auto refused = services::consent_gate(r.vault); !refused) return fail(refused.error());

    const auto at = clock();
    std::string prompt = dreamer_prompt(r, *cadence, utc_text(at), local_day(at));
    const std::string round_id = dreamer_round_id(*cadence, r.period, r.map);
    prompt += "\n\nYour arguments file for the app's tools is `.tmp/args-" + round_id + ".json`.";

    log::info(kLauncherLog, "Spawning dreamer Claude Code session ({})", name);
    json::Value started = json::Value::object();
    started["cadence"] = std::string(name);
    emit("dreamer-started", std::move(started));
    started_at = utc_text(clock());
    session = agents::tmux_session_host()->start_session(r.agent_program,
                                                         agents::RoundRequest{.kind = std::string(round_id),
                                                                              .vault_folder = r.vault.string(),
                                                                              .prompt = prompt,
                                                                              .ready_client = std::move(look.client)});
  }
  if (!session) {
    if (period) {
      auto noted = services::note_period_close_interruption(r.vault, *period, started_at, utc_text(clock()));
      if (!noted)
        log::warn(kLauncherLog, "Failed to record the failed spawn against {}: {}", *period, noted.error().display());
    }
    return fail(session.error().context("Failed to spawn dreamer session"));
  }
  log::info(kLauncherLog, "Dreamer session spawned: {}", *session);
  emit("dreamer-spawned", json::Value(*session));
  return SpawnedRound{.how = SpawnedRound::How::spawned, .session = *session};
}

}  // namespace qm::rounds
