#include "core-lib/workers/rounds/wakeups_pass.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/services/maps/growth_map_files.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/studios/strategy_studio.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "decisions/card_frontmatter.h"
#include "decisions/maps/map_records.h"

namespace qm::workers::rounds {

namespace {

// Records the firings that could not be written before: a wake-up that is
// gone or has moved on since was recorded by someone else.
bool record_unrecorded(const PassContext& c, const std::vector<models::Wakeup>& wakeups,
                       const services::LocalTime& now) {
  std::lock_guard lock(c.memory->unrecorded_mutex);
  bool changed = false;
  auto& pending = c.memory->unrecorded_fired;
  for (auto it = pending.begin(); it != pending.end();) {
    const auto w =
        std::find_if(wakeups.begin(), wakeups.end(), [&](const models::Wakeup& x) { return x.id == it->first; });
    if (w == wakeups.end() || w->at != it->second) {
      it = pending.erase(it);
      continue;
    }
    if (c.record_fired(c.vault, *w, now)) {
      changed = true;
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  return changed;
}

bool fired_unrecorded(const PassContext& c, const models::Wakeup& w) {
  std::lock_guard lock(c.memory->unrecorded_mutex);
  const auto it = c.memory->unrecorded_fired.find(w.id);
  return it != c.memory->unrecorded_fired.end() && it->second == w.at;
}

void fire_due_wakeups(const PassContext& c, const services::LocalTime& now) {
  SchedulerMemory& m = *c.memory;
  auto wakeups = services::read_wakeups(c.vault);
  if (record_unrecorded(c, wakeups, now)) wakeups = services::read_wakeups(c.vault);
  for (const models::Wakeup& w : wakeups) {
    const auto at = services::parse_minute_time(w.at);
    if (!at || *at > now) continue;
    if (fired_unrecorded(c, w) || m.hold_off.attempted_recently(w.id, c.clock.steady())) continue;
    if (w.map && services::map_is_paused(c.vault, *w.map)) {
      m.wakeups_line.log_if_changed(fmt::format("Wake-up {} waits: its map is paused", w.id));
      continue;
    }
    if (auto live = c.find_live(w.cadence, std::nullopt, w.map)) {
      m.wakeups_line.log_if_changed(fmt::format("Wake-up {} waits for the live round {}", w.id, *live));
      continue;
    }
    auto started = start_round(c, {.cadence = w.cadence, .note = services::wakeup_prompt(w), .map = w.map});
    if (started) {
      log::info(kCronLog, "Wake-up {} ({}) started: {}", w.id, base::words_with(w.cadence, {{"map", w.map}}),
                started->said());
      if (auto recorded = c.record_fired(c.vault, w, now); !recorded) {
        log::warn(kCronLog, "Wake-up {}: started, but could not record it: {}", w.id, recorded.error().message());
        // Held as fired until the record is written: it must not start a
        // second round every time the hold-off runs out.
        std::lock_guard lock(m.unrecorded_mutex);
        m.unrecorded_fired.insert_or_assign(w.id, w.at);
      }
    } else {
      log::warn(kCronLog, "Wake-up {}: could not start its round: {}", w.id, started.error().display());
    }
    m.hold_off.remember_attempt(w.id, c.clock.steady());
  }
}

void wake_promised_steps(const PassContext& c, const services::LocalTime& now) {
  SchedulerMemory& m = *c.memory;
  if (now.seconds < kPromisedStepsFrom) return;
  if (!m.promised_scan.pass(c.clock.steady(), std::chrono::seconds(600))) return;
  const std::string today = day_text(now.days);
  const auto notes = services::list_map_notes(c.vault);
  auto woken = services::read_promised_steps(c.vault);
  for (const auto& [slug, text] : decisions::maps::list_growth_maps(notes.files)) {
    if (decisions::frontmatter_is_paused(text)) continue;
    const auto folder = decisions::maps::read_growth_map(notes.files, slug);
    if (!folder) continue;
    std::vector<decisions::maps::AgentStepDue> steps;
    for (auto& step : decisions::maps::agent_steps_due(decisions::maps::check_growth_map(*folder), today)) {
      if (!woken.contains(fmt::format("{}|{}", step.file, step.due))) steps.push_back(std::move(step));
    }
    if (steps.empty()) continue;
    const std::string key = "promised|" + slug;
    if (m.hold_off.attempted_recently(key, c.clock.steady())) continue;
    if (auto live = c.find_live("growth-round", std::nullopt, slug)) {
      m.wakeups_line.log_if_changed(
          fmt::format("Map {}: {} promised step(s) due; waiting for the live round {}", slug, steps.size(), *live));
      continue;
    }
    auto started =
        start_round(c, {.cadence = "growth-round", .note = services::promised_steps_prompt(steps), .map = slug});
    if (started) {
      log::info(kCronLog, "Map {}: {} promised step(s) due, round started: {}", slug, steps.size(), started->said());
      for (const auto& step : steps) woken.insert(fmt::format("{}|{}", step.file, step.due));
      if (auto written = services::write_promised_steps(c.vault, woken); !written) {
        log::warn(kCronLog, "Map {}: could not record the promised steps woken for: {}", slug,
                  written.error().message());
      }
    } else {
      log::warn(kCronLog, "Map {}: could not start the round for its promised steps: {}", slug,
                started.error().display());
    }
    m.hold_off.remember_attempt(key, c.clock.steady());
  }
}

}  // namespace

void wakeups_pass(const PassContext& c) {
  if (demo_household_present(c.vault)) return;
  const auto now = local_time_of(c.clock.system());
  if (services::ensure_strategy(c.vault, day_text(now.days))) {
    log::info(kCronLog, "Made Strategy in this folder (studios::ensure_strategy)");
  }
  fire_due_wakeups(c, now);
  wake_promised_steps(c, now);
}

}  // namespace qm::workers::rounds
