#include "desktop-app/maps/map_view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"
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
json::Value opt_text(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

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

json::Value chip(std::optional<std::string> key, std::string label, bool on) {
  json::Value c = json::Value::object();
  c["key"] = opt_text(key);
  c["label"] = json::Value(std::move(label));
  c["on"] = json::Value(on);
  return c;
}

json::Value kind_chips(const maps::MapVocabulary& words, const std::optional<std::string>& chosen, const TextLocale& l) {
  json::Value chips = json::Value::array();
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

std::string lower_name(std::string_view name) { return utils::unicode_lower(name); }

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
  const std::string_view line = utils::trim(raw);
  if (line.size() < 2 || !line.starts_with("- ")) return std::nullopt;
  const std::string_view rest = line.substr(2);
  const std::size_t first = rest.find(" · ");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = rest.find(" · ", first + kDot.size());
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view date = rest.substr(0, first);
  if (date.size() <= 9 || date[0] < '0' || date[0] > '9') return std::nullopt;
  MapLogLine out{std::string(date), utils::unicode_upper(rest.substr(first + kDot.size(), second - first - kDot.size())),
                 {}, std::nullopt};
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

json::Value board_panels(const maps::MapScreen& map, const TextLocale& l) {
  const maps::Board& board = map.board;
  const std::string& today = board.today.empty() ? map.summary.as_of : board.today;
  const std::optional<std::int64_t> today_n = day_number(today);
  static constexpr std::pair<const char*, const char*> kHorizons[] = {
      {"week", "mv_horizon_week"}, {"weeks", "mv_horizon_weeks"}, {"months", "mv_horizon_months"}, {"further", "mv_horizon_further"}};

  json::Value by_date = json::Value::array();
  for (int h = 0; h < 4; ++h) {
    json::Value past = json::Value::array();
    for (const maps::Move& m : board.past.moves) {
      const std::optional<std::int64_t> day = m.because ? day_number(m.because->date) : std::nullopt;
      const int at = day && today_n ? horizon_of(std::llabs(*today_n - *day)) : 0;
      if (at != h) continue;
      json::Value row = json::Value::object();
      row["slug"] = json::Value(m.slug);
      row["line"] = json::Value(m.name + " · " + maps::ring_change_text(m, map.summary.rings, l));
      row["inward"] = json::Value(m.from.value_or(0) < m.to);
      row["because"] = day ? json::Value(maps::short_date_label(m.because->date, today, l) + " · " + m.because->what)
                           : json::Value();
      past.push_back(std::move(row));
    }
    json::Value stuck = json::Value::array();
    if (h == 0) {
      for (const maps::Quiet& q : board.stuck) {
        json::Value row = json::Value::object();
        row["slug"] = json::Value(q.slug);
        row["text"] = json::Value(q.days ? word("mv_stuck_days", l, {{"name", q.name}, {"days", std::to_string(*q.days)}})
                                         : word("mv_stuck", l, {{"name", q.name}}));
        stuck.push_back(std::move(row));
      }
    }
    std::vector<const maps::Due*> due;
    for (const maps::Due& d : board.due) {
      const std::optional<std::int64_t> day = d.due ? day_number(*d.due) : std::nullopt;
      const int at = day && today_n ? horizon_of(*day - *today_n) : 3;
      if (at == h) due.push_back(&d);
    }
    std::stable_sort(due.begin(), due.end(), [](const maps::Due* a, const maps::Due* b) {
      return a->due.has_value() && !b->due.has_value();
    });
    json::Value future = json::Value::array();
    for (const maps::Due* d : due) {
      const std::string owner = d->next_step_by.value_or("");
      const char* key = owner == "them" ? "waiting_caps" : owner == "agent" ? "on_it_caps" : d->overdue ? "late_caps" : "you_owe_caps";
      json::Value row = json::Value::object();
      row["file"] = json::Value(d->file);
      json::Value slugs = json::Value::array();
      const std::size_t slash = d->file.rfind('/');
      const std::string_view name = std::string_view(d->file).substr(slash == std::string::npos ? 0 : slash + 1);
      const std::string_view folder =
          slash == std::string::npos ? std::string_view() : std::string_view(d->file).substr(0, slash);
      if ((folder == "parties" || folder.ends_with("/parties")) && name.ends_with(".md") && name.size() > 3) {
        slugs.push_back(json::Value(name.substr(0, name.size() - 3)));
      }
      row["slugs"] = std::move(slugs);
      row["owner_key"] = json::Value(key);
      row["owner_label"] = json::Value(word(key, l));
      row["due_text"] = json::Value(d->due ? *d->due : word("no_date_caps", l));
      row["title"] = json::Value(d->title);
      row["next_step"] = json::Value(d->next_step);
      row["do_not_contact"] = d->may_contact ? json::Value() : json::Value(word("do_not_contact", l));
      future.push_back(std::move(row));
    }
    json::Value item = json::Value::object();
    item["horizon"] = json::Value(kHorizons[h].first);
    item["label"] = json::Value(word(kHorizons[h].second, l));
    item["past"] = std::move(past);
    item["stuck"] = std::move(stuck);
    item["future"] = std::move(future);
    by_date.push_back(std::move(item));
  }

  json::Value everyone = json::Value::array();
  json::Value asks = json::Value::object();
  for (const maps::NextAction& a : board.by_party) {
    const std::string label = a.due ? maps::short_date_label(*a.due, today, l) : std::string();
    std::string when, when_text;
    switch (a.when) {
      case maps::When::overdue:
        when = "overdue", when_text = word("mv_overdue_since", l, {{"date", label}});
        break;
      case maps::When::dated:
        when = "dated", when_text = word("mv_due", l, {{"date", label}});
        break;
      case maps::When::undated:
        when = "undated", when_text = word("mv_no_date", l);
        break;
      case maps::When::no_step:
        when = "no_step", when_text = word("mv_no_step", l);
        break;
    }
    json::Value row = json::Value::object();
    row["slug"] = json::Value(a.slug);
    row["name"] = json::Value(a.name);
    row["ring_name"] = json::Value(a.ring_name);
    row["when"] = json::Value(when);
    row["when_text"] = json::Value(when_text);
    row["overdue"] = json::Value(a.when == maps::When::overdue);
    if (a.next_step) {
      row["next_step"] = json::Value(*a.next_step);
      row["talk"] = parse_yes_no(a.next_step_talk) == YesNo::yes ? json::Value(word("talk", l)) : json::Value();
      row["from_deal"] = a.deal ? json::Value(word("from_deal", l, {{"deal", *a.deal}})) : json::Value();
      row["ask_for_one"] = json::Value();
    } else {
      row["next_step"] = json::Value();
      row["talk"] = json::Value();
      row["from_deal"] = json::Value();
      row["ask_for_one"] = json::Value(word("ask_for_one", l));
    }
    row["last_touch"] = json::Value(a.last_touch ? word("last_touch_on", l, {{"date", maps::short_date_label(*a.last_touch, today, l)}})
                                                 : word("never_touched", l));
    everyone.push_back(std::move(row));
    asks[a.slug] = json::Value(word("about_prefix", l, {{"subject", a.name}}) + word("ask_next_step", l, {{"name", a.name}}));
  }

  json::Value modes = json::Value::object();
  modes["by_date"] = json::Value(word("by_date", l));
  modes["everyone"] = json::Value(word("everyone", l));
  json::Value heads = json::Value::object();
  heads["past"] = json::Value(word("past", l) + " ←");
  heads["now"] = json::Value(word("now", l));
  heads["future"] = json::Value("→ " + word("future", l));
  json::Value out = json::Value::object();
  out["modes"] = std::move(modes);
  out["heads"] = std::move(heads);
  out["by_date"] = std::move(by_date);
  out["everyone_empty"] = board.by_party.empty() ? json::Value(word("nobody_on_map", l)) : json::Value();
  out["everyone"] = std::move(everyone);
  out["asks"] = std::move(asks);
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
json::Value stage_hint(const maps::Ring& ring, const maps::MapVocabulary& words) {
  if (words.ring_hints && static_cast<std::size_t>(ring.index) < words.ring_hints->size()) {
    return json::Value((*words.ring_hints)[static_cast<std::size_t>(ring.index)]);
  }
  if (ring.events.empty()) return json::Value();
  std::string joined;
  for (const std::string& e : ring.events) {
    std::string shown = e;
    std::ranges::replace(shown, '_', ' ');
    if (!joined.empty()) joined += ", ";
    joined += shown;
  }
  return json::Value(joined);
}

// The ring's parties of the sector and kind chosen: those that need the
// person first, then the late, then by name.
json::Value stage_rows(const maps::Summary& s, const maps::Ring& ring, const draw::ViewOpts& opts,
                       const maps::MapVocabulary& words, const TextLocale& l, const std::set<std::string>& open_about,
                       std::size_t& named) {
  struct Row {
    json::Value value;
    bool needs_you, late;
    std::string name;
  };
  std::vector<Row> rows;
  for (const maps::PlacedParty& p : s.parties) {
    if (p.placement.ring != ring.index) continue;
    if (opts.kind && p.kind != *opts.kind) continue;
    if (opts.sector && p.sector != *opts.sector) continue;
    const PartyCard card = party_card(p, words, s.as_of, open_about, l);
    json::Value row = json::Value::object();
    row["slug"] = json::Value(card.name);
    row["name"] = json::Value(card.display_name);
    row["sub"] = json::Value(card.meta);
    row["next"] = opt_text(card.detail);
    row["needs_you"] = json::Value(card.needs_you);
    row["late"] = json::Value(card.late);
    row["talk"] = card.talk == 2 ? json::Value() : json::Value(card.talk == 1);
    json::Value tags = json::Value::array();
    for (const PartyChip& chip : card.chips) {
      json::Value tag = json::Value::object();
      tag["key"] = json::Value(chip.key);
      tag["label"] = json::Value(chip.label);
      tag["help"] = opt_text(chip.hint);
      tags.push_back(std::move(tag));
    }
    row["tags"] = std::move(tags);
    const bool needs_you = card.needs_you, late = card.late;
    rows.push_back({std::move(row), needs_you, late, lower_name(p.name)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.needs_you != b.needs_you) return a.needs_you;
    if (a.late != b.late) return a.late;
    return a.name < b.name;
  });
  named = rows.size();
  json::Value row_list = json::Value::array();
  for (Row& r : rows) row_list.push_back(std::move(r.value));
  return row_list;
}

// One ring's stage; its "bar" is set once every stage is counted.
json::Value ring_stage(const maps::MapScreen& map, const maps::Ring& ring, const StageCount& counted,
                       const draw::ViewOpts& opts, const maps::MapVocabulary& words, const TextLocale& l,
                       const std::set<std::string>& open_about) {
  const maps::Count& count = counted.count;
  const std::uint64_t moved_in = stage_moved_in(map, ring, opts);
  json::Value stage = json::Value::object();
  stage["ring"] = json::Value(static_cast<long long>(ring.index));
  stage["name"] = json::Value(ring.name);
  json::Value events = json::Value::array();
  for (const std::string& e : ring.events) events.push_back(json::Value(e));
  stage["events"] = std::move(events);
  json::Value count_json = json::Value::object();
  count_json["state"] = json::Value(count.state);
  count_json["n"] = count.state == "unknown" ? json::Value() : json::Value(static_cast<unsigned long long>(*count.n));
  stage["count"] = std::move(count_json);
  stage["count_label"] = json::Value(count_label(count));
  stage["bar"] = json::Value(0.0);
  stage["moved_in"] = json::Value(static_cast<unsigned long long>(moved_in));
  stage["moved_in_text"] = moved_in > 0 ? json::Value(word("mv_moved_in", l, {{"count", std::to_string(moved_in)}})) : json::Value();
  stage["hint"] = stage_hint(ring, words);
  json::Value nc = json::Value::array();
  std::string labels;
  for (const std::string& key : counted.not_counted) {
    nc.push_back(json::Value(key));
    if (!labels.empty()) labels += ", ";
    labels += sector_label(key, words);
  }
  stage["not_counted"] = std::move(nc);
  stage["not_counted_text"] =
      counted.not_counted.empty() ? json::Value() : json::Value(word("mv_not_counted", l, {{"sectors", labels}}));
  std::size_t named = 0;
  stage["rows"] = stage_rows(map.summary, ring, opts, words, l, open_about, named);
  if (count.state != "unknown" && named < *count.n) {
    const std::uint64_t more = *count.n - named;
    stage["more_not_named"] = json::Value(static_cast<unsigned long long>(more));
    stage["more_not_named_text"] =
        json::Value(decisions::plural_category("map", "mv_more_not_named", static_cast<std::int64_t>(more), {}, l));
  } else {
    stage["more_not_named"] = json::Value();
    stage["more_not_named_text"] = json::Value();
  }
  return stage;
}

}  // namespace

json::Value stages_panels(const maps::MapScreen& map, const draw::ViewOpts& opts, const maps::MapVocabulary& words,
                          const TextLocale& l, const std::set<std::string>& open_about) {
  const maps::Summary& s = map.summary;
  json::Value sectors = json::Value::array();
  sectors.push_back(chip(std::nullopt, word("mv_all_sectors", l), !opts.sector));
  for (const std::string& key : s.sectors) sectors.push_back(chip(key, sector_label(key, words), opts.sector == key));

  std::string radar = word("view_radar", l);
  for (const auto& [key, label] : words.views) {
    if (key == "map") {
      radar = label;
      break;
    }
  }
  const std::string footer = word("mv_market_footer", l, {{"ring", maps::ring_name(s.rings, 0)}, {"radar", radar}});
  const std::vector<std::string> chosen = opts.sector ? std::vector<std::string>{*opts.sector} : s.sectors;

  std::vector<const maps::Ring*> rings;
  for (const maps::Ring& r : s.rings) {
    if (r.index != 0) rings.push_back(&r);
  }
  std::stable_sort(rings.begin(), rings.end(), [](const maps::Ring* a, const maps::Ring* b) { return a->index < b->index; });

  struct Stage {
    json::Value value;
    maps::Count count;
  };
  std::vector<Stage> stages;
  for (const maps::Ring* ring : rings) {
    const StageCount counted = stage_count(s, *ring, chosen, opts.kind);
    stages.push_back({ring_stage(map, *ring, counted, opts, words, l, open_about), counted.count});
  }
  std::uint64_t most = 0;
  for (const Stage& st : stages) {
    if (st.count.state != "unknown") most = std::max(most, st.count.n.value_or(0));
  }
  json::Value list = json::Value::array();
  for (Stage& st : stages) {
    const double n = st.count.state == "unknown" ? 0.0 : static_cast<double>(st.count.n.value_or(0));
    st.value["bar"] = json::Value(most > 0 ? std::log(n + 1) / std::log(static_cast<double>(most) + 1) : 0.0);
    list.push_back(std::move(st.value));
  }
  json::Value out = json::Value::object();
  out["sectors"] = std::move(sectors);
  out["kinds"] = kind_chips(words, opts.kind, l);
  out["stages"] = std::move(list);
  out["footer"] = json::Value(footer);
  return out;
}

// ---- The radar ----

json::Value radar_panels(const maps::MapScreen& map, const draw::ViewOpts& opts, const maps::MapVocabulary& words,
                         const TextLocale& l) {
  const maps::Summary& s = map.summary;
  auto check_box = [](std::string label, bool on) {
    json::Value box = json::Value::object();
    box["label"] = json::Value(std::move(label));
    box["on"] = json::Value(on);
    return box;
  };
  json::Value controls = json::Value::object();
  controls["kinds"] = kind_chips(words, opts.kind, l);
  controls["who_pays"] = check_box(words.paying_label, opts.who_pays);
  controls["inner"] = check_box(words.inner_rings_link, opts.inner_open);

  // What is selected: the market, a cell of a sector and a band, or nothing.
  json::Value inspector = json::Value::object();
  std::string hit;
  if (opts.selection && opts.selection->is_object()) {
    if (const json::Value* h = opts.selection->find("hit"); h && h->is_string()) hit = std::string(h->as_string().view());
  }
  if (hit == "market") {
    inspector["kind"] = json::Value("market");
    inspector["title"] = json::Value(draw::market_text(map, 80, draw::radar_texts(l)).value_or(words.market_unknown_label));
    inspector["detail"] = json::Value();
    inspector["open_sector"] = json::Value();
    inspector["ask"] = json::Value();
  } else if (const json::Value* sector = hit == "cell" ? opts.selection->find("sector") : nullptr; sector && sector->is_string()) {
    const std::string key(sector->as_string().view());
    const std::string title = draw::sector_title(key, words);
    inspector["kind"] = json::Value("cell");
    inspector["title"] = json::Value(title);
    std::uint64_t named = 0;
    for (const maps::PlacedParty& p : s.parties) {
      if (p.sector == key) ++named;
    }
    inspector["detail"] = json::Value(maps::count_line(words, named, s.name, l));
    json::Value open = json::Value::object();
    open["label"] = json::Value(word("mv_open_in", l, {{"view", [&] {
                                          for (const auto& [k, label] : words.views) {
                                            if (k == "stages") return label;
                                          }
                                          return word("view_stages", l);
                                        }()}}));
    open["sector"] = json::Value(key);
    inspector["open_sector"] = std::move(open);
    inspector["ask"] = to_json(AskAbout{word("ask_about_this", l, {{"subject", title}}), title, word("about_prefix", l, {{"subject", title}})});
  } else {
    inspector["kind"] = json::Value("hint");
    inspector["title"] = json::Value(word("inspector_hint", l));
    inspector["detail"] = json::Value();
    inspector["open_sector"] = json::Value();
    inspector["ask"] = json::Value();
  }

  json::Value buttons = json::Value::array();
  for (const std::string& key : s.sectors) {
    std::uint64_t n = 0;
    bool known = false;
    for (const maps::Cell& c : s.cells) {
      if (c.sector == key && c.count.state != "unknown" && c.count.n) {
        n += *c.count.n;
        known = true;
      }
    }
    json::Value b = json::Value::object();
    b["sector"] = json::Value(key);
    b["title"] = json::Value(draw::sector_title(key, words));
    // The unknown count names the map ("How many clients work with {name}…").
    b["value"] = json::Value(known ? draw::group_thousands(n) : replace_every(words.count_unknown, "{name}", s.name));
    b["unknown"] = json::Value(!known);
    b["sub"] = json::Value(draw::sector_blurb(key, words));
    buttons.push_back(std::move(b));
  }

  json::Value moves = json::Value::array();
  for (const maps::Move& m : map.board.past.moves) {
    const maps::MoveRow row = maps::move_row(m, s.rings, s.as_of, l);
    json::Value v = json::Value::object();
    v["slug"] = json::Value(row.slug);
    v["initials"] = json::Value(row.initials);
    v["name"] = json::Value(row.name);
    v["change"] = json::Value(row.change);
    v["inward"] = json::Value(row.inward);
    v["because"] = opt_text(row.because);
    v["cite"] = opt_text(row.cite);
    moves.push_back(std::move(v));
  }
  json::Value side = json::Value::object();
  json::Value moved = json::Value::object();
  moved["title"] = json::Value(word("who_moved_closer", l));
  moved["tail"] = json::Value(word("moved_in_week", l));
  side["moved"] = std::move(moved);
  side["nobody_moved"] = map.board.past.moves.empty() ? json::Value(word("nobody_moved", l)) : json::Value();
  side["moves"] = std::move(moves);
  side["flow"] = json::Value();
  side["sources"] = json::Value();

  json::Value problems;
  if (!s.problems.empty()) {
    problems = json::Value::object();
    problems["toggle"] =
        json::Value(decisions::plural_category("map", "mv_problems", static_cast<std::int64_t>(s.problems.size()), {}, l));
    problems["title"] = json::Value(word("mv_problems_title", l));
    json::Value lines = json::Value::array();
    for (const maps::Problem& p : s.problems) lines.push_back(json::Value(p.file + ": " + p.message));
    problems["lines"] = std::move(lines);
  }
  json::Value out = json::Value::object();
  out["controls"] = std::move(controls);
  out["inspector"] = std::move(inspector);
  out["sector_buttons"] = std::move(buttons);
  out["side"] = std::move(side);
  out["problems"] = std::move(problems);
  return out;
}

json::Value map_view_panels(std::string_view view, const maps::MapScreen& map, const draw::ViewOpts& opts,
                            const maps::MapVocabulary& words, const TextLocale& l, const std::set<std::string>& open_about) {
  auto show_people = [&] {
    json::Value box = json::Value::object();
    box["label"] = json::Value(word("mv_show_people", l));
    box["on"] = json::Value(opts.show_people);
    return box;
  };
  if (view == "map") return radar_panels(map, opts, words, l);
  if (view == "stages") return stages_panels(map, opts, words, l, open_about);
  if (view == "board") return board_panels(map, l);
  if (view == "network") {
    json::Value out = json::Value::object();
    out["show_people"] = show_people();
    json::Value archived = json::Value::object();
    archived["label"] = json::Value(word("mv_show_archived", l));
    archived["on"] = json::Value(opts.show_archived);
    out["show_archived"] = std::move(archived);
    out["legend"] = json::Value(word("mv_legend", l));
    out["hint"] = json::Value(word("mv_network_hint", l));
    return out;
  }
  if (view == "lifelines") {
    json::Value out = json::Value::object();
    out["show_people"] = show_people();
    return out;
  }
  return json::Value();
}

std::vector<BetReview> bet_reviews(const std::vector<maps::Bet>& bets, const std::vector<std::string>& keys,
                                   std::string_view today, const std::vector<maps::ReviewDue>& due, const TextLocale& l) {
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

json::Value bets_panel(const maps::Plan& plan, const maps::MapVocabulary& words, std::string_view today,
                       const TextLocale& l, const std::filesystem::path& vault) {
  json::Value rows = json::Value::array();
  for (const maps::SectorPlan& sector : plan.sectors) {
    json::Value row = json::Value::object();
    row["sector"] = json::Value(sector.sector);
    row["sector_title"] = json::Value(draw::sector_title(sector.sector, words));
    row["standing"] = opt_text(sector.standing);
    if (sector.standing == "focus") {
      row["standing_label"] = json::Value(word("bets_focus", l));
    } else if (sector.standing == "parked") {
      row["standing_label"] = json::Value(sector.why ? word("bets_parked_why", l, {{"why", *sector.why}}) : word("bets_parked", l));
    } else {
      row["standing_label"] = json::Value();
    }
    json::Value bets = json::Value::array();
    for (const BetReview& r : bet_reviews(plan.bets, sector.live, today, plan.reviews_due, l)) {
      auto bet = std::ranges::find_if(plan.bets, [&](const maps::Bet& b) { return b.slug == r.key; });
      json::Value b = json::Value::object();
      b["slug"] = json::Value(r.key);
      b["file"] = json::Value(bet->file);
      b["title"] = json::Value(r.label);
      b["when"] = json::Value(r.review);
      b["due"] = json::Value(r.due);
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
      b["path"] = json::Value(path.string());
      bets.push_back(std::move(b));
    }
    row["empty"] = bets.as_array().empty() ? json::Value(word("bets_none", l)) : json::Value();
    row["bets"] = std::move(bets);
    rows.push_back(std::move(row));
  }
  json::Value out = json::Value::object();
  out["heading"] = json::Value(word("bets_heading", l));
  out["rows"] = std::move(rows);
  out["note"] = plan.todo.empty() ? json::Value() : json::Value(word("bets_plan_unfinished", l));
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

qm::Result<json::Value> map_view_model(const MapViewInput& in) {
  const maps::VaultFileSet files = maps::read_growth_file_set(in.vault).value_or(maps::VaultFileSet{});
  const auto entries = maps::list_growth_maps(files);
  json::Value out = json::Value::object();
  if (entries.empty()) {
    out["svg"] = json::Value();
    return out;
  }
  std::string slug = entries.front().first;
  if (in.map) {
    for (const auto& entry : entries) {
      if (entry.first == *in.map) slug = entry.first;
    }
  }
  const TextLocale& locale = in.locale;
  const auto words = maps::map_vocabulary(utils::Edition::Tallyfern, locale);
  if (!words) return qm::fail(std::string("this brand has no map words"));
  auto opts = draw::read_view_opts(in.opts.is_null() ? json::Value::object() : in.opts);
  if (!opts) return qm::fail("map_view: " + opts.error().display());
  opts->logo = map_logo(in.vault, slug);
  const auto svg = draw::draw_map_view(files, slug, in.view, in.today, *words, locale.language, *opts);
  const auto screen = maps::read_map_as_of(maps::growth_profile(), files, slug, in.today, 14, words->ring_names);
  out["svg"] = opt_text(svg);
  out["panels"] = screen ? map_view_panels(in.view, *screen, *opts, *words, locale, in.open_about) : json::Value();
  json::Value bets;
  if (in.view == "map") {
    if (auto plan = maps::read_growth_plan(files, slug, in.today)) bets = bets_panel(*plan, *words, in.today, locale, in.vault);
  }
  out["bets"] = std::move(bets);
  return out;
}

std::optional<PartyLogEntry> read_party_log_line(std::string_view raw) {
  const std::string_view line = utils::trim(raw);
  if (!line.starts_with("- ")) return std::nullopt;
  std::string_view rest = line.substr(2);
  PartyLogEntry entry;
  if (const std::size_t at = rest.find(" — source: "); at != std::string_view::npos) {
    entry.source = std::string(utils::trim(rest.substr(at + std::string_view(" — source: ").size())));
    rest = rest.substr(0, at);
  }
  const std::size_t first = rest.find(" · ");
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = rest.find(" · ", first + kDot.size());
  if (second == std::string_view::npos) return std::nullopt;
  entry.date = std::string(utils::trim(rest.substr(0, first)));
  entry.event = std::string(utils::trim(rest.substr(first + kDot.size(), second - first - kDot.size())));
  entry.text = std::string(utils::trim(rest.substr(second + kDot.size())));
  return entry;
}

qm::Result<json::Value> map_party_view(const std::filesystem::path& vault, const std::optional<std::string>& map,
                                                       std::string_view party, std::string_view today, const TextLocale& l) {
  const maps::VaultFileSet files = maps::read_growth_file_set(vault).value_or(maps::VaultFileSet{});
  const auto entries = maps::list_growth_maps(files);
  if (entries.empty()) return json::Value();
  std::string slug = entries.front().first;
  if (map) {
    for (const auto& entry : entries) {
      if (entry.first == *map) slug = entry.first;
    }
  }
  const auto words = maps::map_vocabulary(utils::Edition::Tallyfern, l);
  if (!words) return qm::fail(std::string("this brand has no map words"));
  const auto screen = maps::read_map_as_of(maps::growth_profile(), files, slug, today, 14, words->ring_names);
  if (!screen) return json::Value();
  const maps::Summary& s = screen->summary;
  auto found = std::ranges::find_if(s.parties, [&](const maps::PlacedParty& p) { return p.slug == party; });
  if (found == s.parties.end()) return json::Value();
  const maps::PlacedParty& p = *found;
  const std::string unknown = word("unknown", l);

  std::vector<const maps::Ring*> rings;
  for (const maps::Ring& r : s.rings) rings.push_back(&r);
  std::stable_sort(rings.begin(), rings.end(), [](const maps::Ring* a, const maps::Ring* b) { return a->index < b->index; });
  json::Value path = json::Value::array();
  for (const maps::Ring* r : rings) {
    json::Value step = json::Value::object();
    step["name"] = json::Value(r->name);
    step["here"] = json::Value(r->index == p.placement.ring);
    step["passed"] = json::Value(r->index < p.placement.ring);
    path.push_back(std::move(step));
  }

  std::string eyebrow = p.placement.ring_name + " · " + sector_label(p.sector, *words);
  if (p.owner) eyebrow += " · " + *p.owner;
  auto fact = [](std::string label, std::string value) {
    json::Value f = json::Value::object();
    f["label"] = json::Value(std::move(label));
    f["value"] = json::Value(std::move(value));
    return f;
  };
  json::Value facts = json::Value::array();
  std::string where = p.placement.ring_name;
  if (p.days_in_ring) where += ", " + word("n_days", l, {{"count", std::to_string(*p.days_in_ring)}});
  facts.push_back(fact(word("fact_where", l), where));
  json::Value log;
  if (const auto& because = p.placement.because) {
    std::string source = because->source.scheme;
    if (!because->source.reference.empty()) source += (source.empty() ? "" : ": ") + because->source.reference;
    facts.push_back(fact(word("fact_why", l), maps::short_date_label(because->date, today, l) + " · " + because->event +
                                                  " — " + because->what + " · " + source));
    log = json::Value::array();
    if (auto text = files.find(because->file); text != files.end()) {
      std::vector<PartyLogEntry> lines;
      std::string_view all = text->second;
      for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        if (auto entry = read_party_log_line(all.substr(start, end - start))) lines.push_back(std::move(*entry));
        start = end + 1;
      }
      for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        json::Value e = json::Value::object();
        e["date"] = json::Value(it->date);
        e["event"] = json::Value(it->event);
        e["text"] = json::Value(it->text);
        e["source"] = json::Value(it->source);
        log.push_back(std::move(e));
      }
    }
  }
  facts.push_back(fact(word("fact_pays", l), p.value.empty() ? unknown : p.value));
  facts.push_back(fact(word("fact_last_touch", l), p.last_touch.value_or(unknown)));
  facts.push_back(fact(word("fact_owner", l), p.owner.value_or(unknown)));

  json::Value out = json::Value::object();
  out["slug"] = json::Value(p.slug);
  out["back"] = json::Value(word("back", l));
  out["eyebrow"] = json::Value(eyebrow);
  out["name"] = json::Value(p.name);
  out["ask"] = to_json(AskAbout{word("ask_about_this", l, {{"subject", p.name}}), p.name,
                                word("about_prefix", l, {{"subject", p.name}})});
  out["path"] = std::move(path);
  out["facts"] = std::move(facts);
  out["log_title"] = json::Value(word("log", l));
  out["log"] = std::move(log);
  out["nothing_logged"] = json::Value(word("nothing_logged", l));
  return out;
}

}  // namespace qm::desktop
