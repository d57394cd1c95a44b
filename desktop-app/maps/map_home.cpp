#include "desktop-app/maps/map_home.h"

#include <algorithm>
#include <limits>

#include "codec/codec.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/dreamer_cadence.h"
#include "decisions/card_frontmatter.h"
#include "decisions/idle_status.h"
#include "decisions/language.h"
#include "decisions/maps/map_home.h"
#include "decisions/maps/map_state.h"
#include "decisions/maps/map_vocabulary.h"
#include "decisions/maps/round_status.h"
#include "decisions/maps/studios.h"
#include "desktop-app/maps/map_replies.h"
#include "desktop-app/screen_kit/screen_helpers.h"

namespace qm::desktop {

namespace {

namespace maps = decisions::maps;
using decisions::TextLocale;

// A round of the progress panel in words: what kind of work, on which map
// (its session name stays for the page's own use only).
std::string round_title(const maps::MapRound& round, const TextLocale& l) {
  const std::string cadence = round.cadence ? std::string(base::trim(*round.cadence)) : "";
  const std::string map = round.map ? std::string(base::trim(*round.map)) : "";
  auto say = [&](std::string_view key, const std::vector<decisions::Placeholder>& p = {}) {
    return decisions::locale_text("map", key, p, l);
  };
  if (cadence == "studio") return map.empty() ? say("home_round_studio") : say("home_round_studio_of", {{"map", map}});
  if (!cadence.empty() && models::parse_cadence_as_written(cadence) == models::DreamerCadence::GrowthRound) {
    return map.empty() ? say("home_round_growth") : say("home_round_growth_of", {{"map", map}});
  }
  if (!cadence.empty()) return say("home_round_cadence", {{"cadence", cadence}});
  return say("home_round_helper");
}

std::string map_word(std::string_view key, const TextLocale& l, const std::vector<decisions::Placeholder>& p = {}) {
  return decisions::locale_text("map", key, p, l);
}

std::optional<std::int64_t> whole_i64(const json::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  if (v->kind() == json::Kind::i64) return v->as_i64();
  if (v->kind() == json::Kind::u64) {
    if (v->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v->as_u64());
  }
  return std::nullopt;
}

struct MapState {
  bool paused = false;
  std::optional<std::int64_t> at_unix;
  std::optional<std::string> reason;
  bool automatic = false;
};

MapState state_of(const json::Value& states, std::string_view slug) {
  MapState out;
  if (!states.is_array()) return out;
  for (const json::Value& s : states.as_array()) {
    if (!s.is_object()) continue;
    const json::Value* name = s.find("slug");
    if (!name || !name->is_string() || name->as_string().view() != slug) continue;
    if (const json::Value* p = s.find("paused"); p && p->is_bool()) out.paused = p->as_bool();
    if (const json::Value* next = s.find("next_round"); next && next->is_object()) {
      out.at_unix = whole_i64(next->find("at_unix"));
      if (const json::Value* r = next->find("reason"); r && r->is_string())
        out.reason = std::string(r->as_string().view());
      if (const json::Value* a = next->find("auto"); a && a->is_bool()) out.automatic = a->as_bool();
    }
    break;
  }
  return out;
}

decisions::IdleState idle_of(const MapState& state, const std::optional<json::Value>& sessions, std::string_view slug,
                             const TextLocale& l) {
  bool working = false, held = false;
  std::optional<std::string> step;
  if (sessions) {
    if (auto progress = maps::map_progress(*sessions, slug)) {
      working = true;
      step = progress->now;
    }
    held = maps::map_hold(*sessions, slug).has_value();
  }
  const std::optional<std::string> reason =
      state.reason ? std::optional<std::string>(decisions::idle_reason_text(*state.reason, state.automatic, l))
                   : std::nullopt;
  return decisions::idle_state_of(state.paused, working, step, held,
                                  state.at_unix ? std::optional<std::string>("{when}") : std::nullopt, reason);
}

// A reply time of a studio as the page's local "HH:MM" today, else
// "YYYY-MM-DD HH:MM".
std::optional<std::string> reply_time(const std::optional<std::string>& at, std::int64_t offset_min,
                                      std::string_view today) {
  if (!at) return std::nullopt;
  auto secs = maps::parse_utc_stamp(*at);
  if (!secs) return std::nullopt;
  const std::string local = maps::utc_stamp(*secs + offset_min * 60);
  if (local.substr(0, 10) == today) return local.substr(11, 5);
  return local.substr(0, 10) + " " + local.substr(11, 5);
}

}  // namespace

std::string local_clock_text(std::int64_t unix_seconds, std::int64_t offset_min) {
  return maps::utc_stamp(unix_seconds + offset_min * 60).substr(11, 5);
}

std::optional<bool> growth_round_running(const std::optional<json::Value>& sessions) {
  if (!sessions) return std::nullopt;
  if (!sessions->is_object()) return false;
  const json::Value* list = sessions->find("sessions");
  if (!list || !list->is_array()) return false;
  bool found = false;
  for (const json::Value& s : list->as_array()) {
    if (!s.is_string()) return false;
    if (s.as_string().view().starts_with("tf-dreamer-growth-round-")) found = true;
  }
  return found;
}

namespace {

std::optional<std::string_view> chosen_view(const std::optional<std::string>& chosen) {
  return chosen ? std::optional<std::string_view>(*chosen) : std::nullopt;
}

// The progress panel's rounds of the chosen map; none without a session list.
std::optional<HomeRoundPanel> round_panel(const MapHomeInput& in, const std::optional<std::string>& chosen) {
  if (!in.sessions) return std::nullopt;
  const TextLocale& l = in.locale;
  HomeRoundPanel panel;
  panel.nothing = map_word("home_nothing_running", l);
  panel.last_messages = map_word("home_last_messages", l);
  for (const maps::MapRound& round : maps::map_round_list(*in.sessions, chosen_view(chosen), 300)) {
    const auto start = short_time_label(round.spawned_at, in.offset_min, in.now);
    const auto moved = short_time_label(round.moved_at, in.offset_min, in.now);
    HomeRound r;
    r.session = round.session;
    r.title = round_title(round, l);
    if (start && moved) {
      r.timing = map_word("home_started_moved", l, {{"start", *start}, {"moved", *moved}});
    } else if (start) {
      r.timing = map_word("home_started", l, {{"start", *start}});
    } else if (moved) {
      r.timing = map_word("home_last_moved", l, {{"moved", *moved}});
    }
    r.now = round.now;
    r.transcript = round.transcript;
    r.no_transcript = map_word("home_no_transcript", l);
    for (const maps::RoundMessage& m : round.recent)
      r.messages.push_back({m.kind, m.kind == "tool" ? "› " + m.text : m.text});
    panel.rounds.push_back(std::move(r));
  }
  return panel;
}

// The headline over the chosen map: what moved, what is late or yours to
// do, else the next card or the next move.
HomeHeadline headline_of(const maps::MapScreen& screen, const MapHomeInput& in, const std::string& chosen,
                         const std::vector<std::string>& slugs, bool is_running) {
  const TextLocale& l = in.locale;
  std::uint64_t moved_closer = 0;
  for (const maps::Move& m : screen.board.past.moves) {
    if (m.from.value_or(0) < m.to) ++moved_closer;
  }
  const std::uint64_t late = screen.board.yours_late, yours = screen.board.yours;
  std::optional<std::string> open_card;
  for (const auto& card : in.open_cards) {
    if (maps::card_belongs_to_map(card.books, card.studio, chosen, slugs) && !card.chores) {
      open_card = card.question;
      break;
    }
  }
  const maps::MapHeadline head = maps::map_headline(moved_closer, late, yours, open_card, is_running, l);
  HomeHeadline headline;
  if (head.ask) {
    auto counted = [&](std::string_view key, std::uint64_t n) {
      return decisions::plural_category("map", key, static_cast<std::int64_t>(n), {}, l);
    };
    if (moved_closer > 0) {
      headline.title = counted("head_moved_closer", moved_closer);
    } else if (late > 0) {
      headline.title = counted("head_late", late);
    } else if (yours > 0) {
      headline.title = counted("head_yours", yours);
    } else {
      headline.title = map_word("head_quiet", l);
    }
  } else {
    headline.title = head.title;
    headline.button = head.button;
    headline.ask_words = head.ask_words;
  }
  return headline;
}

// A map's line when nothing runs for it: "Starting…" for a map whose round
// starts when asked, but no round starts while the rounds wait for the
// person's consent, and the line then says so.
std::string idle_line(const MapHomeInput& in, const decisions::IdleState& idle) {
  if (idle.kind == decisions::IdleKind::starting && in.rounds_wait_for_consent)
    return ui_word("shell", "refused_consent_pending", {{"app", std::string(base::kDefaultAppDisplayName)}}, in.locale);
  return decisions::idle_status_line(idle, in.locale);
}

// One idle line per map that has no card of its own waiting.
std::vector<HomeMapIdle> map_idle_lines(const MapHomeInput& in, const std::vector<maps::MapEntry>& names) {
  const TextLocale& l = in.locale;
  std::vector<HomeMapIdle> idle_maps;
  for (const auto& [slug, name] : names) {
    const bool has_card = std::ranges::any_of(
        in.open_cards, [&](const auto& c) { return c.books && base::trim(*c.books) == slug && !c.studio; });
    if (has_card) continue;
    const MapState state = state_of(in.states, slug);
    const decisions::IdleState idle = idle_of(state, in.sessions, slug, l);
    const bool until = idle.kind == decisions::IdleKind::until;
    const bool paused = idle.kind == decisions::IdleKind::paused;
    HomeMapIdle line;
    line.slug = slug;
    line.name = name;
    line.line = idle_line(in, idle);
    line.running = idle.kind == decisions::IdleKind::working;
    line.paused = paused;
    if (until) line.when_unix = state.at_unix;
    if (until || paused) {
      line.action = "now";
      line.action_label = map_word("idle_resume_now", l);
    }
    idle_maps.push_back(std::move(line));
  }
  return idle_maps;
}

struct PageLine {
  std::optional<std::string> line;
  std::optional<std::int64_t> when;
  bool paused = false;
};

// The chosen map's own status line under the headline.
PageLine page_line_of(const MapHomeInput& in, const std::string& chosen) {
  const TextLocale& l = in.locale;
  PageLine out;
  const MapState state = state_of(in.states, chosen);
  out.paused = state.paused;
  const decisions::IdleState idle = idle_of(state, in.sessions, chosen, l);
  switch (idle.kind) {
    case decisions::IdleKind::working:
      out.line = idle.step ? map_word("idle_working_step", l, {{"step", maps::shorten_text(*idle.step, 70)}})
                           : decisions::idle_status_line(idle, l);
      break;
    case decisions::IdleKind::until:
      out.line = idle.reason ? map_word("idle_until_reason", l,
                                        {{"when", "{when}"}, {"reason", maps::shorten_text(*idle.reason, 80)}})
                             : decisions::idle_status_line(idle, l);
      break;
    case decisions::IdleKind::paused:
      break;
    default:
      out.line = idle_line(in, idle);
  }
  out.when = state.at_unix;
  return out;
}

// The studio lanes: rows of the lanes with a strategy or cards, the cards
// they raised grouped by map, and the quiet lanes as idle lines.
struct StudioPanel {
  std::vector<HomeStudioRow> rows;
  std::vector<HomeFromStudio> from_studios;
  std::vector<std::string> grouped_maps;
  std::vector<HomeStudioIdle> quiet;
};

std::string strategy_line(const maps::StudioLane& lane, const MapHomeInput& in) {
  const TextLocale& l = in.locale;
  const auto time = reply_time(lane.reply_at, in.offset_min, in.today);
  if (lane.working) return map_word("strategy_thinking", l);
  if (!lane.reply || base::trim(*lane.reply).empty()) return map_word("strategy_ready", l);
  const std::string reply(base::trim(*lane.reply));
  if (time) return map_word("strategy_replied_at", l, {{"time", *time}, {"reply", reply}});
  return map_word("strategy_replied", l, {{"reply", reply}});
}

StudioPanel studio_panel(const MapHomeInput& in, const maps::VaultFileSet& files,
                         const std::vector<maps::MapEntry>& names) {
  const TextLocale& l = in.locale;
  std::vector<maps::LaneCard> lane_cards;
  for (const auto& c : in.open_cards) lane_cards.push_back({c.slug, c.question, c.studio, c.books});
  const std::vector<maps::StudioLane> lanes =
      maps::lay_studio_lanes(maps::read_studios(files, "Notes/lurewell/studios"), lane_cards,
                             in.sessions ? maps::working_studios(*in.sessions) : std::vector<std::string>{}, names);
  struct Group {
    std::string slug, key;
    std::uint64_t cards = 0;
    std::vector<std::string> studios;
  };
  std::vector<Group> groups;
  StudioPanel out;
  for (const maps::StudioLane& lane : lanes) {
    if (!lane.strategy && lane.cards.empty()) {
      out.quiet.push_back(
          {map_word(lane.working ? "idle_working" : "idle_inactive", l), lane.label, lane.working, lane.name});
      continue;
    }
    HomeStudioRow row;
    row.name = lane.name;
    row.key = lane.key;
    row.title = lane.label;
    row.cards = lane.cards.size();
    if (lane.strategy) {
      row.strategy = true;
      row.line = strategy_line(lane, in);
    }
    out.rows.push_back(std::move(row));
    if (!lane.cards.empty() && lane.map_slug) {
      auto group = std::ranges::find_if(groups, [&](const Group& g) { return g.slug == *lane.map_slug; });
      if (group == groups.end()) {
        groups.push_back({*lane.map_slug, lane.key, 0, {}});
        group = groups.end() - 1;
      }
      group->cards += lane.cards.size();
      if (std::ranges::find(group->studios, lane.title) == group->studios.end()) group->studios.push_back(lane.title);
    }
  }
  for (const Group& g : groups) {
    const maps::MapEntry* entry = maps::find_map(g.slug, names);
    const auto count = static_cast<std::int64_t>(g.cards);
    out.from_studios.push_back(
        {g.key,
         g.studios.size() == 1
             ? decisions::plural_category("map", "cards_from_studio", count, {{"studio", g.studios[0]}}, l)
             : decisions::plural_category("map", "cards_from_studios", count, {}, l),
         entry ? entry->second : g.slug, g.slug});
    out.grouped_maps.push_back(g.slug);
  }
  return out;
}

// What the activity line is told: the hold, the latest ask and its reply,
// the last update of the map.
maps::MapActivityFacts activity_facts(const MapHomeInput& in, const std::optional<maps::MapHold>& hold,
                                      const std::optional<maps::MapAsk>& ask,
                                      const std::optional<maps::MapScreen>& screen, const std::string& home_view,
                                      bool is_running) {
  const bool has_asked = ask && ask->asked_at.has_value();
  const std::int64_t asked_secs = has_asked ? ask->asked_at.value_or(0) : 0;
  maps::MapActivityFacts facts;
  facts.has_ask = has_asked;
  facts.asked_at = asked_secs;
  facts.dismissed = in.dismissed;
  if (!hold) {
    facts.hold = maps::HoldKind::none;
  } else if (hold->state == "signed_out") {
    facts.hold = maps::HoldKind::signed_out;
  } else if (hold->state == "restarting") {
    facts.hold = maps::HoldKind::restarting;
  } else if (hold->state == "retrying") {
    facts.hold = maps::HoldKind::retrying;
  } else {
    facts.hold = maps::HoldKind::usage_limit;
  }
  std::optional<std::string> hold_time;
  if (hold && hold->state == "retrying" && hold->next_try) hold_time = local_clock_text(*hold->next_try, in.offset_min);
  if (hold && hold->state == "limit" && hold->resets_at && hold->resets_at->size() >= 16) {
    hold_time = hold->resets_at->substr(11, 5);
  }
  const std::string agent = in.codex ? "Codex" : "Claude Code";
  facts.hold_text = facts.hold == maps::HoldKind::retrying || facts.hold == maps::HoldKind::usage_limit
                        ? hold_time
                        : std::optional<std::string>(agent);
  facts.today = in.today;
  facts.home_view = home_view;
  if (has_asked) facts.asked_clock = local_clock_text(asked_secs, in.offset_min);
  if (ask) {
    facts.ask_text = ask->question;
    facts.reply_text = ask->answer;
    facts.ask_done = ask->done;
    facts.ask_has_card = ask->has_card;
  }
  if (screen && screen->summary.lede) facts.last_update_day = screen->summary.lede->date;
  facts.running = is_running;
  return facts;
}

// The view tabs in the person's language, and the home view's label.
std::pair<std::optional<std::vector<HomeViewTab>>, std::string> view_tabs(
    const std::optional<maps::MapVocabulary>& words) {
  std::string home_view = "Radar";
  if (!words) return {std::nullopt, home_view};
  std::vector<HomeViewTab> views;
  for (const auto& [key, label] : words->views) {
    if (key == "map" && home_view == "Radar") home_view = label;
    views.push_back({key, label});
  }
  return {std::move(views), home_view};
}

}  // namespace

MapHomeReply map_home_reply(const MapHomeInput& in) {
  const TextLocale& l = in.locale;
  const maps::VaultFileSet empty_files;
  const maps::VaultFileSet& files = in.files ? *in.files : empty_files;
  const std::vector<std::pair<std::string, std::string>> entries =
      in.files ? maps::list_growth_maps(files) : std::vector<std::pair<std::string, std::string>>{};
  MapHomeReply out;
  std::vector<maps::MapEntry> names;
  for (const auto& [slug, note] : entries) {
    out.maps.push_back(slug);
    names.emplace_back(slug, decisions::frontmatter_field(note, "name").value_or(slug));
    out.map_names.push_back({names.back().second, slug});
  }
  const std::vector<std::string>& slugs = out.maps;
  if (in.map && std::ranges::find(slugs, *in.map) != slugs.end()) {
    out.map = *in.map;
  } else if (!slugs.empty()) {
    out.map = slugs.front();
  }
  const std::optional<std::string>& chosen = out.map;

  out.running = growth_round_running(in.sessions);
  const bool is_running = out.running == true;
  std::optional<maps::MapHold> hold;
  std::optional<maps::MapProgress> progress;
  if (in.sessions) {
    hold = maps::map_hold(*in.sessions, chosen_view(chosen));
    progress = maps::map_progress(*in.sessions, chosen_view(chosen));
  }
  if (!hold && progress && progress->moved_at && is_running && in.now - *progress->moved_at >= 900) {
    out.quiet_since = local_clock_text(*progress->moved_at, in.offset_min);
  }

  const std::optional<maps::MapVocabulary> words = maps::map_vocabulary(base::Edition::Tallyfern, l);
  std::tie(out.views, out.home_view) = view_tabs(words);
  std::optional<maps::MapScreen> screen;
  std::optional<maps::MapAsk> ask;
  if (chosen) {
    screen = maps::read_map_as_of(maps::growth_profile(), files, *chosen, in.today, 14,
                                  words ? std::optional<std::vector<std::string>>(words->ring_names) : std::nullopt);
    ask = maps::latest_map_ask(files, *chosen);
  }
  const bool has_asked = ask && ask->asked_at.has_value();
  const std::int64_t asked_secs = has_asked ? ask->asked_at.value_or(0) : 0;

  const PageLine page = chosen ? page_line_of(in, *chosen) : PageLine{};
  StudioPanel studios = studio_panel(in, files, names);
  for (HomeMapIdle& line : map_idle_lines(in, names)) {
    if (std::ranges::find(studios.grouped_maps, line.slug) == studios.grouped_maps.end())
      out.idle.push_back(std::move(line));
  }
  for (HomeStudioIdle& line : studios.quiet) out.idle.push_back(std::move(line));

  if (screen) out.headline = headline_of(*screen, in, *chosen, slugs, is_running);
  out.idle_heading = map_word("idle_heading", l);
  out.starting_label = map_word("idle_starting", l);
  out.paused_map = page.paused;
  out.pause_label = map_word("map_pause", l);
  out.pause_help = map_word("map_pause_help", l);
  out.paused_note = map_word("map_paused_note", l);
  out.resume_label = map_word("idle_resume", l);
  out.page_line = page.line;
  out.page_when_unix = page.when;
  out.studios = std::move(studios.rows);
  out.from_studios = std::move(studios.from_studios);
  out.to_placeholder = map_word("to_placeholder", l);
  out.to_sent = map_word("to_sent", l);
  out.to_speak = map_word("to_speak", l);
  if (screen) out.name = screen->summary.name;
  if (hold) out.paused = hold->state;
  if (!hold && is_running && progress)
    out.progress = HomeProgress{progress->moved_at, progress->now, progress->started_at};
  out.progress_heading = map_word("home_progress", l);
  out.progress_rounds = round_panel(in, chosen);
  out.update_button = map_word("home_update_button", l);
  // Sent to the round as the person's message; the round reads English.
  out.update_ask =
      "Give me a short update: what are you doing now, and is anything holding you up? Answer in one or two "
      "sentences, then carry on.";
  out.activity = maps::activity_line(activity_facts(in, hold, ask, screen, out.home_view, is_running), l);
  out.shows_reply = !is_running && has_asked && ask->done && in.dismissed != asked_secs;
  if (has_asked) out.asked_at = asked_secs;
  if (words) {
    const std::string name = screen ? screen->summary.name : std::string("Tallyfern");
    out.placeholder = decisions::fill_for_display(words->ask_placeholder, {{"name", name}}, l);
  }
  return out;
}

}  // namespace qm::desktop
