#include "desktop-app/maps/map_view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "codec/codec.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/lwf_draw/radar_labels.h"
#include "decisions/maps/map_home.h"
#include "decisions/maps/move_rows.h"
#include "decisions/maps/round_status.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/screen_kit/screen_records.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

namespace maps = decisions::maps;
namespace draw = decisions::lwf_draw;
using decisions::TextLocale;

std::string word(std::string_view key, const TextLocale& l, const std::vector<decisions::Placeholder>& p = {}) {
  return decisions::locale_text("map", key, p, l);
}

// Days since 1970 of a "YYYY-MM-DD" day.
std::optional<std::int64_t> day_number(std::string_view day) {
  if (day.size() != 10) return std::nullopt;
  auto secs = maps::parse_utc_stamp(std::string(day) + "T00:00:00Z");
  if (!secs) return std::nullopt;
  return *secs / 86400;
}

// 0 this week, 1 about three weeks, 2 about three months, 3 further.
int horizon_of(std::int64_t days) {
  if (days <= 7) return 0;
  if (days <= 31) return 1;
  if (days <= 120) return 2;
  return 3;
}

ChoiceChip chip(std::optional<std::string> key, std::string label, bool on) {
  return {std::move(key), std::move(label), on};
}

std::vector<ChoiceChip> kind_chips(const maps::MapVocabulary& words, const std::optional<std::string>& chosen,
                                   const TextLocale& l) {
  std::vector<ChoiceChip> chips;
  chips.push_back(chip(std::nullopt, word("everyone", l), !chosen));
  std::size_t shown = 0;
  for (const auto& [key, label] : words.roles) {
    if (shown++ == 4) break;
    chips.push_back(chip(key, label, chosen == key));
  }
  return chips;
}

std::string sector_label(std::string_view sector, const maps::MapVocabulary& words) {
  for (const auto& [key, label] : words.sectors) {
    if (key == sector) return label;
  }
  return draw::sector_title(sector, words);
}

std::string lower_name(std::string_view name) { return base::unicode_lower(name); }

std::string count_label(const maps::Count& c) {
  if (c.state == "unknown" || !c.n) return "?";
  return (c.state == "at_least" ? "≥" : "") + std::to_string(*c.n);
}

// The separator of a log line's pieces.
constexpr std::string_view kDot = " · ";

// Every word's first letter upper-cased, the rest lower-cased, "_" as " ".
std::string words_capitalised(std::string_view text) {
  std::string spaced(text);
  std::ranges::replace(spaced, '_', ' ');
  return draw::title_case(spaced);
}

}  // namespace

std::optional<MapLogLine> read_map_log_line(std::string_view raw, const TextLocale& l) {
  const std::string_view line = base::trim(raw);
  if (line.size() < 2 || !line.starts_with("- ")) return std::nullopt;
  const std::string_view rest = line.substr(2);
  const std::size_t first = rest.find(" · ");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = rest.find(" · ", first + kDot.size());
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view date = rest.substr(0, first);
  if (date.size() <= 9 || date[0] < '0' || date[0] > '9') return std::nullopt;
  MapLogLine out{std::string(date),
                 base::unicode_upper(rest.substr(first + kDot.size(), second - first - kDot.size())),
                 {},
                 std::nullopt};
  const std::string_view third = rest.substr(second + kDot.size());
  const std::string_view mark = " — source: ";
  if (const std::size_t at = third.find(mark); at != std::string_view::npos) {
    out.text = std::string(third.substr(0, at));
    out.source_line = word("source_line", l, {{"source", std::string(third.substr(at + mark.size()))}});
  } else {
    out.text = std::string(third);
  }
  return out;
}

PartyCard party_card(const maps::PlacedParty& p, const maps::MapVocabulary& words, std::string_view today,
                     const std::set<std::string>& needs_you, const TextLocale& l) {
  PartyCard card;
  card.name = p.slug;
  card.display_name = p.name;
  card.needs_you = needs_you.contains(p.slug);
  card.late = p.next_step && p.due && *p.due < today;
  const YesNo talk = parse_yes_no(p.next_step_talk);
  card.talk = talk == YesNo::yes ? 1 : talk == YesNo::no ? 0 : 2;

  std::string sector;
  for (const auto& [key, label] : words.sectors) {
    if (key == p.sector) sector = label;
  }
  if (sector.empty()) sector = words_capitalised(p.sector);
  std::string kind;
  for (const auto& [key, label] : words.roles) {
    if (key == p.kind) kind = label;
  }
  if (kind.empty()) kind = p.kind == "partner_sales" ? std::string("Partner sales") : words_capitalised(p.kind);
  card.meta = sector + " · " + kind;
  if (p.last_touch) card.meta += " · " + word("mv_last_touch", l, {{"date", *p.last_touch}});

  if (p.next_step) {
    std::string detail = *p.next_step;
    if (p.next_step_by) detail += " · " + words_capitalised(*p.next_step_by);
    if (p.due) detail += " · " + *p.due;
    card.detail = detail;
  }
  if (card.needs_you) card.chips.push_back({"needs_you", word("mv_chip_needs_you", l), std::nullopt});
  if (card.late) card.chips.push_back({"late", word("mv_chip_late", l), std::nullopt});
  const std::string meeting = word("mv_meeting_hint", l);
  if (card.talk == 1) card.chips.push_back({"talk", word("mv_chip_talk", l), meeting});
  if (card.talk == 0) card.chips.push_back({"no_talk", word("mv_chip_no_talk", l), meeting});
  return card;
}

// ---- The commitments board ----

namespace {

// The party a due file is about: "<...>/parties/<slug>.md".
std::vector<std::string> due_slugs(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  const std::string_view name = file.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string_view folder = slash == std::string::npos ? std::string_view() : file.substr(0, slash);
  if ((folder == "parties" || folder.ends_with("/parties")) && name.ends_with(".md") && name.size() > 3) {
    return {std::string(name.substr(0, name.size() - 3))};
  }
  return {};
}

// One horizon of the board: the moves back then, the stuck (this week's
// only), and what falls due, dated ones first.
BoardHorizon board_horizon(const maps::MapScreen& map, int h, std::string_view today,
                           std::optional<std::int64_t> today_n, const TextLocale& l) {
  static constexpr std::pair<const char*, const char*> kHorizons[] = {{"week", "mv_horizon_week"},
                                                                      {"weeks", "mv_horizon_weeks"},
                                                                      {"months", "mv_horizon_months"},
                                                                      {"further", "mv_horizon_further"}};
  const maps::Board& board = map.board;
  BoardHorizon item;
  item.horizon = kHorizons[h].first;
  item.label = word(kHorizons[h].second, l);
  for (const maps::Move& m : board.past.moves) {
    const std::optional<std::int64_t> day = m.because ? day_number(m.because->date) : std::nullopt;
    const int at = day && today_n ? horizon_of(std::llabs(*today_n - *day)) : 0;
    if (at != h) continue;
    BoardMove row;
    row.slug = m.slug;
    row.line = m.name + " · " + maps::ring_change_text(m, map.summary.rings, l);
    row.inward = m.from.value_or(0) < m.to;
    if (day) row.because = maps::short_date_label(m.because->date, today, l) + " · " + m.because->what;
    item.past.push_back(std::move(row));
  }
  if (h == 0) {
    for (const maps::Quiet& q : board.stuck) {
      item.stuck.push_back(
          {q.slug, q.days ? word("mv_stuck_days", l, {{"name", q.name}, {"days", std::to_string(*q.days)}})
                          : word("mv_stuck", l, {{"name", q.name}})});
    }
  }
  std::vector<const maps::Due*> due;
  for (const maps::Due& d : board.due) {
    const std::optional<std::int64_t> day = d.due ? day_number(*d.due) : std::nullopt;
    const int at = day && today_n ? horizon_of(*day - *today_n) : 3;
    if (at == h) due.push_back(&d);
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const maps::Due* a, const maps::Due* b) { return a->due.has_value() && !b->due.has_value(); });
  for (const maps::Due* d : due) {
    const std::string owner = d->next_step_by.value_or("");
    const char* key = owner == "them"    ? "waiting_caps"
                      : owner == "agent" ? "on_it_caps"
                      : d->overdue       ? "late_caps"
                                         : "you_owe_caps";
    BoardDue row;
    row.file = d->file;
    row.slugs = due_slugs(d->file);
    row.owner_key = key;
    row.owner_label = word(key, l);
    row.due_text = d->due ? *d->due : word("no_date_caps", l);
    row.title = d->title;
    row.next_step = d->next_step;
    if (!d->may_contact) row.do_not_contact = word("do_not_contact", l);
    item.future.push_back(std::move(row));
  }
  return item;
}

// A party's row of the "everyone" list: whose move, and when.
BoardPerson board_person(const maps::NextAction& a, std::string_view today, const TextLocale& l) {
  const std::string label = a.due ? maps::short_date_label(*a.due, today, l) : std::string();
  BoardPerson row;
  switch (a.when) {
    case maps::When::overdue:
      row.when = "overdue", row.when_text = word("mv_overdue_since", l, {{"date", label}});
      break;
    case maps::When::dated:
      row.when = "dated", row.when_text = word("mv_due", l, {{"date", label}});
      break;
    case maps::When::undated:
      row.when = "undated", row.when_text = word("mv_no_date", l);
      break;
    case maps::When::no_step:
      row.when = "no_step", row.when_text = word("mv_no_step", l);
      break;
  }
  row.slug = a.slug;
  row.name = a.name;
  row.ring_name = a.ring_name;
  row.overdue = a.when == maps::When::overdue;
  if (a.next_step) {
    row.next_step = *a.next_step;
    if (parse_yes_no(a.next_step_talk) == YesNo::yes) row.talk = word("talk", l);
    if (a.deal) row.from_deal = word("from_deal", l, {{"deal", *a.deal}});
  } else {
    row.ask_for_one = word("ask_for_one", l);
  }
  row.last_touch = a.last_touch ? word("last_touch_on", l, {{"date", maps::short_date_label(*a.last_touch, today, l)}})
                                : word("never_touched", l);
  return row;
}

}  // namespace

BoardPanels board_panels(const maps::MapScreen& map, const TextLocale& l) {
  const maps::Board& board = map.board;
  const std::string& today = board.today.empty() ? map.summary.as_of : board.today;
  const std::optional<std::int64_t> today_n = day_number(today);
  BoardPanels out;
  for (int h = 0; h < 4; ++h) out.by_date.push_back(board_horizon(map, h, today, today_n, l));
  for (const maps::NextAction& a : board.by_party) {
    out.everyone.push_back(board_person(a, today, l));
    out.asks[a.slug] = word("about_prefix", l, {{"subject", a.name}}) + word("ask_next_step", l, {{"name", a.name}});
  }
  out.modes = {word("by_date", l), word("everyone", l)};
  out.heads = {"→ " + word("future", l), word("now", l), word("past", l) + " ←"};
  if (board.by_party.empty()) out.everyone_empty = word("nobody_on_map", l);
  return out;
}

// ---- The stages ----

namespace {

// A stage's count over the chosen sectors (of the kind chosen, when one
// is), and the sectors that gave none.
struct StageCount {
  maps::Count count{"unknown", std::nullopt};
  std::vector<std::string> not_counted;
};

StageCount stage_count(const maps::Summary& s, const maps::Ring& ring, const std::vector<std::string>& chosen,
                       const std::optional<std::string>& kind) {
  StageCount out;
  std::vector<const maps::Cell*> found;
  bool all_exact = true, any_known = false;
  std::uint64_t n = 0;
  for (const std::string& sector : chosen) {
    const maps::Cell* cell = nullptr;
    for (const maps::Cell& c : s.cells) {
      if (c.sector == sector && c.ring == ring.index) cell = &c;
    }
    if (!cell || cell->count.state == "unknown" || !cell->count.n) {
      out.not_counted.push_back(sector);
      all_exact = false;
      continue;
    }
    any_known = true;
    found.push_back(cell);
    n += *cell->count.n;
    if (cell->count.state != "exact") all_exact = false;
  }
  if (!any_known) return out;
  out.count = {all_exact ? "exact" : "at_least", n};
  if (kind) {
    std::uint64_t kind_n = 0;
    bool further = false;
    for (const maps::Cell* c : found) {
      if (auto it = c->by_kind.find(*kind); it != c->by_kind.end()) kind_n += it->second;
      if (c->anonymous != 0) further = true;
    }
    out.count.n = kind_n;
    if (further) out.count.state = "at_least";
  }
  return out;
}

// The moves into the ring from an outer one, of the sector and kind chosen.
std::uint64_t stage_moved_in(const maps::MapScreen& map, const maps::Ring& ring, const draw::ViewOpts& opts) {
  const maps::Summary& s = map.summary;
  std::uint64_t moved_in = 0;
  for (const maps::Move& m : map.board.past.moves) {
    if (m.to != ring.index || (m.from && *m.from >= ring.index)) continue;
    if (opts.sector && m.sector != *opts.sector) continue;
    if (opts.kind) {
      auto party = std::ranges::find_if(s.parties, [&](const maps::PlacedParty& p) { return p.slug == m.slug; });
      if (party == s.parties.end() || party->kind != *opts.kind) continue;
    }
    ++moved_in;
  }
  return moved_in;
}

// The edition's hint for the ring, else its events in words.
std::optional<std::string> stage_hint(const maps::Ring& ring, const maps::MapVocabulary& words) {
  if (words.ring_hints && static_cast<std::size_t>(ring.index) < words.ring_hints->size()) {
    return (*words.ring_hints)[static_cast<std::size_t>(ring.index)];
  }
  if (ring.events.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& e : ring.events) {
    std::string shown = e;
    std::ranges::replace(shown, '_', ' ');
    if (!joined.empty()) joined += ", ";
    joined += shown;
  }
  return joined;
}

StageRow stage_row(const PartyCard& card) {
  StageRow row;
  row.slug = card.name;
  row.name = card.display_name;
  row.sub = card.meta;
  row.next = card.detail;
  row.needs_you = card.needs_you;
  row.late = card.late;
  if (card.talk != 2) row.talk = card.talk == 1;
  for (const PartyChip& c : card.chips) row.tags.push_back({c.hint, c.key, c.label});
  return row;
}

// The ring's parties of the sector and kind chosen: those that need the
// person first, then the late, then by name.
std::vector<StageRow> stage_rows(const maps::Summary& s, const maps::Ring& ring, const draw::ViewOpts& opts,
                                 const maps::MapVocabulary& words, const TextLocale& l,
                                 const std::set<std::string>& open_about) {
  struct Row {
    StageRow value;
    std::string name;
  };
  std::vector<Row> rows;
  for (const maps::PlacedParty& p : s.parties) {
    if (p.placement.ring != ring.index) continue;
    if (opts.kind && p.kind != *opts.kind) continue;
    if (opts.sector && p.sector != *opts.sector) continue;
    rows.push_back({stage_row(party_card(p, words, s.as_of, open_about, l)), lower_name(p.name)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.value.needs_you != b.value.needs_you) return a.value.needs_you;
    if (a.value.late != b.value.late) return a.value.late;
    return a.name < b.name;
  });
  std::vector<StageRow> out;
  for (Row& r : rows) out.push_back(std::move(r.value));
  return out;
}

// One ring's stage; its "bar" is set once every stage is counted.
StageReply ring_stage(const maps::MapScreen& map, const maps::Ring& ring, const StageCount& counted,
                      const draw::ViewOpts& opts, const maps::MapVocabulary& words, const TextLocale& l,
                      const std::set<std::string>& open_about) {
  const maps::Count& count = counted.count;
  const std::uint64_t moved_in = stage_moved_in(map, ring, opts);
  StageReply stage;
  stage.ring = ring.index;
  stage.name = ring.name;
  stage.events = ring.events;
  stage.count.state = count.state;
  if (count.state != "unknown") stage.count.n = *count.n;
  stage.count_label = count_label(count);
  stage.moved_in = moved_in;
  if (moved_in > 0) stage.moved_in_text = word("mv_moved_in", l, {{"count", std::to_string(moved_in)}});
  stage.hint = stage_hint(ring, words);
  std::string labels;
  for (const std::string& key : counted.not_counted) {
    stage.not_counted.push_back(key);
    if (!labels.empty()) labels += ", ";
    labels += sector_label(key, words);
  }
  if (!counted.not_counted.empty()) stage.not_counted_text = word("mv_not_counted", l, {{"sectors", labels}});
  stage.rows = stage_rows(map.summary, ring, opts, words, l, open_about);
  if (count.state != "unknown" && stage.rows.size() < *count.n) {
    const std::uint64_t more = *count.n - stage.rows.size();
    stage.more_not_named = more;
    stage.more_not_named_text =
        decisions::plural_category("map", "mv_more_not_named", static_cast<std::int64_t>(more), {}, l);
  }
  return stage;
}

}  // namespace

StagesPanels stages_panels(const maps::MapScreen& map, const draw::ViewOpts& opts, const maps::MapVocabulary& words,
                           const TextLocale& l, const std::set<std::string>& open_about) {
  const maps::Summary& s = map.summary;
  StagesPanels out;
  out.sectors.push_back(chip(std::nullopt, word("mv_all_sectors", l), !opts.sector));
  for (const std::string& key : s.sectors)
    out.sectors.push_back(chip(key, sector_label(key, words), opts.sector == key));

  std::string radar = word("view_radar", l);
  for (const auto& [key, label] : words.views) {
    if (key == "map") {
      radar = label;
      break;
    }
  }
  out.footer = word("mv_market_footer", l, {{"ring", maps::ring_name(s.rings, 0)}, {"radar", radar}});
  const std::vector<std::string> chosen = opts.sector ? std::vector<std::string>{*opts.sector} : s.sectors;

  std::vector<const maps::Ring*> rings;
  for (const maps::Ring& r : s.rings) {
    if (r.index != 0) rings.push_back(&r);
  }
  std::stable_sort(rings.begin(), rings.end(),
                   [](const maps::Ring* a, const maps::Ring* b) { return a->index < b->index; });

  std::vector<maps::Count> counts;
  for (const maps::Ring* ring : rings) {
    const StageCount counted = stage_count(s, *ring, chosen, opts.kind);
    out.stages.push_back(ring_stage(map, *ring, counted, opts, words, l, open_about));
    counts.push_back(counted.count);
  }
  std::uint64_t most = 0;
  for (const maps::Count& c : counts) {
    if (c.state != "unknown") most = std::max(most, c.n.value_or(0));
  }
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double n = counts[i].state == "unknown" ? 0.0 : static_cast<double>(counts[i].n.value_or(0));
    out.stages[i].bar = most > 0 ? std::log(n + 1) / std::log(static_cast<double>(most) + 1) : 0.0;
  }
  out.kinds = kind_chips(words, opts.kind, l);
  return out;
}

// ---- The radar ----

namespace {

// What is selected: the market, a cell of a sector and a band, or nothing.
RadarInspector radar_inspector(const maps::MapScreen& map, const draw::ViewOpts& opts, const maps::MapVocabulary& words,
                               const TextLocale& l) {
  const maps::Summary& s = map.summary;
  std::string hit;
  if (opts.selection && opts.selection->is_object()) {
    if (const json::Value* h = opts.selection->find("hit"); h && h->is_string())
      hit = std::string(h->as_string().view());
  }
  RadarInspector inspector;
  if (hit == "market") {
    inspector.kind = "market";
    inspector.title = draw::market_text(map, 80, draw::radar_texts(l)).value_or(words.market_unknown_label);
    return inspector;
  }
  const json::Value* sector = hit == "cell" ? opts.selection->find("sector") : nullptr;
  if (!sector || !sector->is_string()) {
    inspector.kind = "hint";
    inspector.title = word("inspector_hint", l);
    return inspector;
  }
  const std::string key(sector->as_string().view());
  const std::string title = draw::sector_title(key, words);
  inspector.kind = "cell";
  inspector.title = title;
  std::uint64_t named = 0;
  for (const maps::PlacedParty& p : s.parties) {
    if (p.sector == key) ++named;
  }
  inspector.detail = maps::count_line(words, named, s.name, l);
  std::string stages = word("view_stages", l);
  for (const auto& [k, label] : words.views) {
    if (k == "stages") {
      stages = label;
      break;
    }
  }
  inspector.open_sector = OpenSector{word("mv_open_in", l, {{"view", stages}}), key};
  inspector.ask =
      AskAbout{word("ask_about_this", l, {{"subject", title}}), title, word("about_prefix", l, {{"subject", title}})};
  return inspector;
}

std::vector<SectorButton> sector_buttons(const maps::Summary& s, const maps::MapVocabulary& words) {
  std::vector<SectorButton> buttons;
  for (const std::string& key : s.sectors) {
    std::uint64_t n = 0;
    bool known = false;
    for (const maps::Cell& c : s.cells) {
      if (c.sector == key && c.count.state != "unknown" && c.count.n) {
        n += *c.count.n;
        known = true;
      }
    }
    // The unknown count names the map ("How many clients work with {name}…").
    buttons.push_back({key, draw::sector_blurb(key, words), draw::sector_title(key, words), !known,
                       known ? draw::group_thousands(n) : replace_every(words.count_unknown, "{name}", s.name)});
  }
  return buttons;
}

RadarSide radar_side(const maps::MapScreen& map, const TextLocale& l) {
  RadarSide side;
  for (const maps::Move& m : map.board.past.moves) {
    const maps::MoveRow row = maps::move_row(m, map.summary.rings, map.summary.as_of, l);
    side.moves.push_back({row.because, row.change, row.cite, row.initials, row.inward, row.name, row.slug});
  }
  side.moved = {word("moved_in_week", l), word("who_moved_closer", l)};
  if (map.board.past.moves.empty()) side.nobody_moved = word("nobody_moved", l);
  return side;
}

}  // namespace

RadarPanels radar_panels(const maps::MapScreen& map, const draw::ViewOpts& opts, const maps::MapVocabulary& words,
                         const TextLocale& l) {
  const maps::Summary& s = map.summary;
  RadarPanels out;
  out.controls.kinds = kind_chips(words, opts.kind, l);
  out.controls.who_pays = {words.paying_label, opts.who_pays};
  out.controls.inner = {words.inner_rings_link, opts.inner_open};
  out.inspector = radar_inspector(map, opts, words, l);
  out.sector_buttons = sector_buttons(s, words);
  out.side = radar_side(map, l);
  if (!s.problems.empty()) {
    RadarProblems problems;
    problems.toggle =
        decisions::plural_category("map", "mv_problems", static_cast<std::int64_t>(s.problems.size()), {}, l);
    problems.title = word("mv_problems_title", l);
    for (const maps::Problem& p : s.problems) problems.lines.push_back(p.file + ": " + p.message);
    out.problems = std::move(problems);
  }
  return out;
}

std::optional<MapPanels> map_view_panels(std::string_view view, const maps::MapScreen& map, const draw::ViewOpts& opts,
                                         const maps::MapVocabulary& words, const TextLocale& l,
                                         const std::set<std::string>& open_about) {
  const CheckBox show_people{word("mv_show_people", l), opts.show_people};
  if (view == "map") return radar_panels(map, opts, words, l);
  if (view == "stages") return stages_panels(map, opts, words, l, open_about);
  if (view == "board") return board_panels(map, l);
  if (view == "network") {
    return NetworkPanels{word("mv_network_hint", l),
                         word("mv_legend", l),
                         {word("mv_show_archived", l), opts.show_archived},
                         show_people};
  }
  if (view == "lifelines") return LifelinesPanels{show_people};
  return std::nullopt;
}

std::vector<BetReview> bet_reviews(const std::vector<maps::Bet>& bets, const std::vector<std::string>& keys,
                                   std::string_view today, const std::vector<maps::ReviewDue>& due,
                                   const TextLocale& l) {
  std::vector<BetReview> out;
  for (const maps::Bet& bet : bets) {
    if (std::ranges::find(keys, bet.slug) == keys.end()) continue;
    std::optional<std::string> next;
    for (const std::string& date : bet.review) {
      if (date >= today) {
        next = date;
        break;
      }
    }
    if (!next && !bet.review.empty()) next = bet.review.back();
    BetReview r;
    r.key = bet.slug;
    r.name = bet.title.value_or(bet.slug);
    auto due_one = std::ranges::find_if(due, [&](const maps::ReviewDue& d) { return d.bet == bet.slug; });
    if (due_one != due.end()) {
      r.review = word("bets_review_due", l, {{"date", maps::short_date_label(due_one->date, today, l)}});
      r.due = true;
    } else if (next) {
      r.review = word("bets_review_on", l, {{"date", maps::short_date_label(*next, today, l)}});
    } else {
      r.review = word("bets_no_review", l);
    }
    if (bet.title) {
      r.label = *bet.title;
    } else {
      std::string spaced = bet.slug;
      std::ranges::replace(spaced, '-', ' ');
      r.label = draw::title_case(spaced);
    }
    out.push_back(std::move(r));
  }
  return out;
}

BetsPanel bets_panel(const maps::Plan& plan, const maps::MapVocabulary& words, std::string_view today,
                     const TextLocale& l, const std::filesystem::path& vault) {
  BetsPanel out;
  for (const maps::SectorPlan& sector : plan.sectors) {
    BetSector row;
    row.sector = sector.sector;
    row.sector_title = draw::sector_title(sector.sector, words);
    row.standing = sector.standing;
    if (sector.standing == "focus") {
      row.standing_label = word("bets_focus", l);
    } else if (sector.standing == "parked") {
      row.standing_label = sector.why ? word("bets_parked_why", l, {{"why", *sector.why}}) : word("bets_parked", l);
    }
    for (const BetReview& r : bet_reviews(plan.bets, sector.live, today, plan.reviews_due, l)) {
      auto bet = std::ranges::find_if(plan.bets, [&](const maps::Bet& b) { return b.slug == r.key; });
      // The bet's own file, opened for review: a path under the vault only.
      std::filesystem::path path = vault;
      std::string_view rest = bet->file;
      while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == "." || part == "..") continue;
        path /= std::string(part);
      }
      row.bets.push_back({r.due, bet->file, path.string(), r.key, r.label, r.review});
    }
    if (row.bets.empty()) row.empty = word("bets_none", l);
    out.rows.push_back(std::move(row));
  }
  out.heading = word("bets_heading", l);
  if (!plan.todo.empty()) out.note = word("bets_plan_unfinished", l);
  return out;
}

std::optional<std::string> map_logo(const std::filesystem::path& vault, std::string_view slug) {
  static constexpr std::pair<const char*, const char*> kLogos[] = {
      {"logo.png", "image/png"}, {"logo.jpg", "image/jpeg"}, {"logo.jpeg", "image/jpeg"}};
  const std::filesystem::path folder = vault / "Notes" / "lurewell" / "maps" / std::string(slug);
  for (const auto& [name, type] : kLogos) {
    auto bytes = platform::read_regular_file(folder / name, 8u << 20);
    if (!bytes || bytes->empty()) continue;
    return "data:" + std::string(type) + ";base64," + base64_encode(*bytes);
  }
  return std::nullopt;
}

qm::Result<MapViewAnswer> map_view_model(const MapViewInput& in) {
  const maps::VaultFileSet files = maps::read_growth_file_set(in.vault).value_or(maps::VaultFileSet{});
  const auto entries = maps::list_growth_maps(files);
  if (entries.empty()) return MapViewNoMaps{};
  std::string slug = entries.front().first;
  if (in.map) {
    for (const auto& entry : entries) {
      if (entry.first == *in.map) slug = entry.first;
    }
  }
  const TextLocale& locale = in.locale;
  const auto words = maps::map_vocabulary(base::Edition::Tallyfern, locale);
  if (!words) return qm::fail(std::string("this brand has no map words"));
  auto opts = draw::read_view_opts(in.opts.is_null() ? json::Value::object() : in.opts);
  if (!opts) return qm::fail("map_view: " + opts.error().display());
  opts->logo = map_logo(in.vault, slug);
  MapViewReply out;
  out.svg = draw::draw_map_view(files, slug, in.view, in.today, *words, locale.language, *opts);
  const auto screen = maps::read_map_as_of(maps::growth_profile(), files, slug, in.today, 14, words->ring_names);
  if (screen) out.panels = map_view_panels(in.view, *screen, *opts, *words, locale, in.open_about);
  if (in.view == "map") {
    if (auto plan = maps::read_growth_plan(files, slug, in.today))
      out.bets = bets_panel(*plan, *words, in.today, locale, in.vault);
  }
  return out;
}

std::optional<PartyLogEntry> read_party_log_line(std::string_view raw) {
  const std::string_view line = base::trim(raw);
  if (!line.starts_with("- ")) return std::nullopt;
  std::string_view rest = line.substr(2);
  PartyLogEntry entry;
  if (const std::size_t at = rest.find(" — source: "); at != std::string_view::npos) {
    entry.source = std::string(base::trim(rest.substr(at + std::string_view(" — source: ").size())));
    rest = rest.substr(0, at);
  }
  const std::size_t first = rest.find(" · ");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = rest.find(" · ", first + kDot.size());
  if (second == std::string_view::npos) return std::nullopt;
  entry.date = std::string(base::trim(rest.substr(0, first)));
  entry.event = std::string(base::trim(rest.substr(first + kDot.size(), second - first - kDot.size())));
  entry.text = std::string(base::trim(rest.substr(second + kDot.size())));
  return entry;
}

namespace {

// The party's log, the last line first: the lines of the file that holds
// the event that placed it.
std::vector<PartyLogRow> party_log(const maps::VaultFileSet& files, const std::string& file) {
  std::vector<PartyLogRow> log;
  auto text = files.find(file);
  if (text == files.end()) return log;
  std::vector<PartyLogEntry> lines;
  std::string_view all = text->second;
  for (std::size_t start = 0; start <= all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    if (auto entry = read_party_log_line(all.substr(start, end - start))) lines.push_back(std::move(*entry));
    start = end + 1;
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) log.push_back({it->date, it->event, it->source, it->text});
  return log;
}

}  // namespace

qm::Result<MapPartyAnswer> map_party_view(const std::filesystem::path& vault, const std::optional<std::string>& map,
                                          std::string_view party, std::string_view today, const TextLocale& l) {
  const maps::VaultFileSet files = maps::read_growth_file_set(vault).value_or(maps::VaultFileSet{});
  const auto entries = maps::list_growth_maps(files);
  if (entries.empty()) return NoParty{};
  std::string slug = entries.front().first;
  if (map) {
    for (const auto& entry : entries) {
      if (entry.first == *map) slug = entry.first;
    }
  }
  const auto words = maps::map_vocabulary(base::Edition::Tallyfern, l);
  if (!words) return qm::fail(std::string("this brand has no map words"));
  const auto screen = maps::read_map_as_of(maps::growth_profile(), files, slug, today, 14, words->ring_names);
  if (!screen) return NoParty{};
  const maps::Summary& s = screen->summary;
  auto found = std::ranges::find_if(s.parties, [&](const maps::PlacedParty& p) { return p.slug == party; });
  if (found == s.parties.end()) return NoParty{};
  const maps::PlacedParty& p = *found;
  const std::string unknown = word("unknown", l);

  MapPartyReply out;
  std::vector<const maps::Ring*> rings;
  for (const maps::Ring& r : s.rings) rings.push_back(&r);
  std::stable_sort(rings.begin(), rings.end(),
                   [](const maps::Ring* a, const maps::Ring* b) { return a->index < b->index; });
  for (const maps::Ring* r : rings)
    out.path.push_back({r->index == p.placement.ring, r->name, r->index < p.placement.ring});

  out.eyebrow = p.placement.ring_name + " · " + sector_label(p.sector, *words);
  if (p.owner) out.eyebrow += " · " + *p.owner;
  std::string where = p.placement.ring_name;
  if (p.days_in_ring) where += ", " + word("n_days", l, {{"count", std::to_string(*p.days_in_ring)}});
  out.facts.push_back({word("fact_where", l), where});
  if (const auto& because = p.placement.because) {
    std::string source = because->source.scheme;
    if (!because->source.reference.empty()) source += (source.empty() ? "" : ": ") + because->source.reference;
    out.facts.push_back({word("fact_why", l), maps::short_date_label(because->date, today, l) + " · " + because->event +
                                                  " — " + because->what + " · " + source});
    out.log = party_log(files, because->file);
  }
  out.facts.push_back({word("fact_pays", l), p.value.empty() ? unknown : p.value});
  out.facts.push_back({word("fact_last_touch", l), p.last_touch.value_or(unknown)});
  out.facts.push_back({word("fact_owner", l), p.owner.value_or(unknown)});

  out.slug = p.slug;
  out.back = word("back", l);
  out.name = p.name;
  out.ask = AskAbout{word("ask_about_this", l, {{"subject", p.name}}), p.name,
                     word("about_prefix", l, {{"subject", p.name}})};
  out.log_title = word("log", l);
  out.nothing_logged = word("nothing_logged", l);
  return out;
}

}  // namespace qm::desktop
