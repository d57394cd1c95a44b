#include "core-lib/workers/rounds/keepalive_pass.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/maps/growth_map_files.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/log.h"
#include "core/models/dreamer_cadence.h"
#include "decisions/card_frontmatter.h"
#include "decisions/maps/map_records.h"

namespace qm::workers::rounds {

namespace {

bool is_growth_word(std::string_view word) {
  return models::parse_cadence_as_written(word) == models::DreamerCadence::GrowthRound;
}

// "YYYY-MM-DDTHH:MM" as "YYYY-MM-DD HH:MM:SS".
std::string wakeup_time_text(std::string_view at) {
  const auto parsed = services::parse_minute_time(at);
  return parsed ? local_time_text(*parsed) : std::string(at);
}

}  // namespace

std::optional<std::pair<std::string, std::optional<std::string>>> live_growth_round_session(std::string_view name) {
  const auto parsed = agents::parse_round_session_name(name);
  if (!parsed || !is_growth_word(parsed->cadence)) return std::nullopt;
  return std::pair{std::string(name), parsed->slug};
}

std::vector<std::pair<KeepaliveAct, std::string>> decide_keepalive(const std::vector<KeepaliveFacts>& maps,
                                                                   std::size_t live_map_rounds, bool parked,
                                                                   std::int64_t now,
                                                                   const std::optional<std::string>& backing_off) {
  std::vector<std::pair<KeepaliveAct, std::string>> out;
  bool started = false;
  for (const KeepaliveFacts& map : maps) {
    if (map.paused || map.open_card || map.live || map.held || map.lined_up) continue;
    if (map.seen && now - *map.seen < kRecentRoundSeconds) {
      out.emplace_back(KeepaliveAct::book, map.slug);
    } else if (live_map_rounds < 2 && !parked && !started && map.slug != backing_off) {
      out.emplace_back(KeepaliveAct::start, map.slug);
      started = true;
    }
  }
  return out;
}

void map_keepalive_pass(const PassContext& c) {
  if (demo_household_present(c.vault)) return;
  if (!services::browser_handover_accepted(c.vault)) return;
  auto listed = c.list_sessions();
  if (!listed) return;
  std::vector<std::pair<std::string, std::optional<std::string>>> live;
  for (const std::string& name : *listed) {
    if (auto round = live_growth_round_session(name)) live.push_back(std::move(*round));
  }
  const auto held = c.held_rounds();
  const auto parked_names = c.parked_sessions();
  const bool parked = std::any_of(live.begin(), live.end(), [&](const auto& round) {
    return std::find(parked_names.begin(), parked_names.end(), round.first) != parked_names.end();
  });

  const auto notes = services::list_map_notes(c.vault);
  const auto open_cards = services::open_cards_by_books(c.vault);
  const auto wakeups = services::read_wakeups(c.vault);
  auto keepalive = services::read_map_keepalive(c.vault);
  const services::LocalTime now_local = local_time_of(c.clock.system());
  const std::int64_t now = now_local.days * 86'400 + now_local.seconds;
  const std::string today = day_text(now_local.days);
  bool changed = false;

  std::vector<KeepaliveFacts> facts;
  for (const auto& [slug, text] : decisions::maps::list_growth_maps(notes.files)) {
    KeepaliveFacts f;
    f.slug = slug;
    f.live = std::any_of(live.begin(), live.end(), [&](const auto& r) { return !r.second || *r.second == slug; });
    if (f.live) {
      keepalive[slug] = now;
      changed = true;
    }
    if (const auto it = keepalive.find(slug); it != keepalive.end()) f.seen = it->second;
    const auto cards = open_cards.find(slug);
    f.open_card = cards != open_cards.end() && cards->second > 0;
    f.paused = decisions::frontmatter_is_paused(text);
    f.held = std::any_of(held.begin(), held.end(), [&](const models::HeldRound& h) {
      return is_growth_word(agents::canonical_cadence(h.cadence)) && (!h.map || *h.map == slug);
    });
    // A step the map's rounds promised, due now or later, is already a next
    // move: the wake-ups pass starts its round when it comes due.
    if (const auto folder = decisions::maps::read_growth_map(notes.files, slug)) {
      const auto records = decisions::maps::check_growth_map(*folder);
      f.lined_up = !decisions::maps::agent_steps_due(records, today).empty() ||
                   decisions::maps::next_agent_step_after(records, today).has_value();
    }
    if (!f.lined_up) f.lined_up = services::earliest_matching_wakeup(wakeups, "growth-round", slug).has_value();
    facts.push_back(std::move(f));
  }

  SchedulerMemory& m = *c.memory;
  std::optional<std::string> backing_off;
  {
    std::lock_guard lock(m.failed_map_mutex);
    if (m.failed_map && c.clock.steady() - m.failed_map->at < kFailedMapBackoff) backing_off = m.failed_map->slug;
  }
  for (const auto& [act, slug] : decide_keepalive(facts, live.size(), parked, now, backing_off)) {
    if (act == KeepaliveAct::book) {
      auto booked = services::book_keepalive_wakeup(c.vault, slug, now_local);
      if (booked) {
        log::info(kCronLog, "Map {}: its round ended leaving no card and no next round; booked {} ({})", slug,
                  wakeup_time_text(booked->at), booked->id);
      } else {
        m.keepalive_line.log_if_changed(
            fmt::format("Map {}: could not book its next round: {}", slug, booked.error().message()));
      }
      continue;
    }
    auto started = start_round(c, {.cadence = "growth-round", .note = std::string(kKeepaliveStartNote), .map = slug});
    if (started) {
      log::info(kCronLog, "Map {}: nothing for the person, no round, nothing booked; round started: {}", slug,
                started->said());
      keepalive[slug] = now;
      changed = true;
    } else {
      m.keepalive_line.log_if_changed(
          fmt::format("Map {}: could not start its round: {}", slug, started.error().display()));
      std::lock_guard lock(m.failed_map_mutex);
      m.failed_map = FailedMapStart{slug, c.clock.steady()};
    }
  }
  if (changed) {
    if (auto written = services::write_map_keepalive(c.vault, keepalive); !written) {
      m.keepalive_line.log_if_changed(
          fmt::format("Map keep-alive: could not record the rounds seen: {}", written.error().message()));
    }
  }
}

}  // namespace qm::workers::rounds
