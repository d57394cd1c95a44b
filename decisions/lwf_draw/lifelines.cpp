#include "decisions/lwf_draw/lifelines.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/life_periods.h"
#include "decisions/lwf_draw/graph_layout.h"
#include "decisions/lwf_draw/graph_svg.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"

namespace qm::decisions::lwf_draw {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The day number of a date text, read from its first ten characters.
std::optional<std::int64_t> day_of(std::string_view text) {
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) text = text.substr(0, 10);
  return parse_iso_date(text);
}

std::optional<std::int64_t> day_of_maybe(const std::optional<std::string_view>& text) {
  return text ? day_of(*text) : std::nullopt;
}

std::string_view lifeline_date_key(const NodeView& n) { return n.launched.value_or(n.planned.value_or("")); }

void sort_by_date_key(std::vector<const NodeView*>& items) {
  std::stable_sort(items.begin(), items.end(), [](const NodeView* a, const NodeView* b) {
    if (lifeline_date_key(*a) != lifeline_date_key(*b)) return lifeline_date_key(*a) < lifeline_date_key(*b);
    return a->key < b->key;
  });
}

std::string_view without_asset_prefix(std::string_view key) { return key.starts_with("a:") ? key.substr(2) : key; }

bool lifeline_counted(const maps::Count& c) { return c.n && (c.state == "exact" || c.state == "at_least"); }

void row_hit_group(std::string& out, double top, std::string_view attribute, std::string_view value, double opacity) {
  out += "<g ";
  out += attribute;
  out += "=\"" + xml_escape(value) + "\" opacity=\"" + svg_number(opacity) + "\"><rect x=\"0\" y=\"" + svg_number(top) +
         "\" width=\"1000\" height=\"24\" style=\"fill:transparent\"/>";
}

}  // namespace

LifelinesOpts lifelines_opts(const maps::MapScreen& state) {
  LifelinesOpts opts;
  opts.sectors = state.summary.sectors;
  const std::vector<std::string> members = maps::map_team_members(state.summary);
  const std::set<std::string> sorted(members.begin(), members.end());
  opts.team.assign(sorted.begin(), sorted.end());
  return opts;
}

std::optional<TimeRange> time_range(const NodeIndex& index, std::string_view as_of,
                                    const std::optional<std::string>& focus_party) {
  const auto from = day_of(index.graph->from);
  const auto today = day_of(as_of);
  if (!from || !today) return std::nullopt;
  if (focus_party) {
    if (const NodeView* p = index.find(*focus_party)) {
      if (const auto first = day_of_maybe(p->first_touch))
        return TimeRange{std::max(*first - 21, *from), *today + 42, true};
    }
  }
  std::int64_t latest = *today;
  bool any = false;
  for (const NodeView* a : nodes_of_kind(index.views, "asset")) {
    if (const auto planned = day_of_maybe(a->planned)) {
      latest = any ? std::max(latest, *planned) : *planned;
      any = true;
    }
  }
  const std::int64_t end = std::min(std::max(*today + 120, latest + 14), *today + kMaxLifelinesAheadDays);
  return TimeRange{*from, end, false};
}

std::vector<LifelineRow> lifeline_rows(const NodeIndex& index, const std::vector<std::string>& sectors,
                                       const std::map<std::string, std::vector<std::string>>& shown_pieces,
                                       const std::set<std::string>& expanded, const std::vector<std::string>& parties) {
  std::vector<LifelineRow> rows;
  const std::vector<const NodeView*> assets = nodes_of_kind(index.views, "asset");
  for (const std::string& sector : sectors) {
    std::vector<const NodeView*> items;
    for (const NodeView* a : assets) {
      if (a->channel == sector) items.push_back(a);
    }
    if (items.empty()) continue;
    rows.emplace_back(SectorHeader{sector});
    std::set<std::string_view> keys;
    for (const NodeView* n : items) keys.insert(n->key);
    std::vector<const NodeView*> top;
    for (const NodeView* n : items) {
      if (n->asset_kind == "place" || !keys.contains(n->part_of.value_or(""))) top.push_back(n);
    }
    sort_by_date_key(top);
    for (const NodeView* item : top) {
      rows.emplace_back(AssetRow{std::string(item->key), false});
      if (item->asset_kind != "place") continue;
      std::vector<const NodeView*> pieces;
      for (const NodeView* n : items) {
        if (n->part_of == item->key && n != item) pieces.push_back(n);
      }
      sort_by_date_key(pieces);
      const std::string key(item->key);
      const auto listed = shown_pieces.find(key);
      const bool all = expanded.contains(key) || listed == shown_pieces.end();
      std::uint64_t hidden = 0;
      for (const NodeView* p : pieces) {
        const bool shown =
            all || std::find(listed->second.begin(), listed->second.end(), p->key) != listed->second.end();
        if (shown) {
          rows.emplace_back(AssetRow{std::string(p->key), true});
        } else {
          ++hidden;
        }
      }
      if (hidden > 0) rows.emplace_back(MoreRow{key, hidden});
      for (const CountedPieces& c : index.graph->places_collapsed) {
        if (c.place != key) continue;
        if (lifeline_counted(c.pieces) && *c.pieces.n != 0) rows.emplace_back(CountedRow{key, c.what, *c.pieces.n});
        break;
      }
    }
  }
  if (!parties.empty()) {
    rows.emplace_back(PeopleHeader{});
    for (const std::string& p : parties) rows.emplace_back(PartyRow{p});
  }
  return rows;
}

std::vector<AssetMark> asset_marks(const NodeIndex& index, std::string_view key) {
  const std::string_view name = without_asset_prefix(key);
  std::vector<AssetMark> marks;
  for (const NodeView* p : nodes_of_kind(index.views, "party")) {
    for (const PartyEvent& e : p->party_events()) {
      if (e.via && *e.via == name) marks.push_back({std::string(p->key), e.date, e.what});
    }
  }
  for (const GraphEdge& e : index.graph->edges) {
    if (e.kind != "touched" || e.to != key || !e.from.starts_with("p:") || !e.date) continue;
    const bool seen = std::any_of(marks.begin(), marks.end(),
                                  [&](const AssetMark& m) { return m.party == e.from && m.date == *e.date; });
    if (!seen) marks.push_back({e.from, *e.date, e.what});
  }
  std::stable_sort(marks.begin(), marks.end(), [](const AssetMark& a, const AssetMark& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.party < b.party;
  });
  return marks;
}

namespace {

// What every step of the drawing reads: the index, the options, the day
// shown as today and the time range the x axis spans.
struct LifelineScene {
  const NodeIndex& index;
  const LifelinesOpts& opts;
  const maps::GraphTexts& texts;
  const std::string& as_of;
  const TimeRange& range;
  const double span;

  double x_of(std::int64_t d) const {
    return 250 + 740 * std::min(span, static_cast<double>(std::max<std::int64_t>(d - range.start, 0))) / span;
  }
  double focus_opacity(std::string_view key) const {
    return !opts.focus.has_value() || opts.focus->contains(std::string(key)) ? 1.0 : 0.22;
  }
};

// The parties with a first touch that are shown, by their first touch.
std::vector<std::string> lifeline_party_keys(const NodeIndex& index, const LifelinesOpts& opts) {
  std::vector<const NodeView*> parties;
  for (const NodeView* p : nodes_of_kind(index.views, "party")) {
    if (p->first_touch && (opts.show_people || (opts.focus && opts.focus->contains(std::string(p->key))))) {
      parties.push_back(p);
    }
  }
  std::stable_sort(parties.begin(), parties.end(),
                   [](const NodeView* a, const NodeView* b) { return *a->first_touch < *b->first_touch; });
  std::vector<std::string> party_keys;
  for (const NodeView* p : parties) party_keys.emplace_back(p->key);
  return party_keys;
}

// A rule and a label at each month's (or, over a short range, each week's)
// start.
void draw_month_ticks(std::string& out, const LifelineScene& s, double bottom) {
  const CivilDate first = day_date(s.range.start);
  std::int64_t tick = parse_iso_date(format_ymd(CivilDate{first.year, first.month, 1})).value_or(s.range.start);
  for (std::int64_t k = 1; tick <= s.range.end; ++k) {
    if (tick >= s.range.start) {
      const double x = s.x_of(tick);
      svg_line(out, x, 34, x, bottom, "stroke:" + role_var(Role::rule) + ";stroke-width:1");
      if (x < 960) {
        const CivilDate d = day_date(tick);
        // The person's language where it has date patterns, else English.
        const TextLocale locale = locale_chain(s.texts.locale);
        const auto local =
            s.range.weekly ? format_local_date(locale, 1, d.year, static_cast<int>(d.month), static_cast<int>(d.day))
                           : format_local_date(locale, 4, d.year, static_cast<int>(d.month), 1);
        const std::string label = local            ? *local
                                  : s.range.weekly ? std::to_string(d.day) + " " + kMonths[d.month - 1]
                                                   : std::string(kMonths[d.month - 1]);
        svg_text(out, x + 4, 28, kStart, kFontMono, 9, Role::inkMuted, "", base::unicode_upper(label));
      }
    }
    if (s.range.weekly) {
      tick += 7;
    } else {
      const std::int64_t month = static_cast<std::int64_t>(first.month) - 1 + k;
      const auto next =
          make_civil_date(static_cast<std::int32_t>(first.year + month / 12), static_cast<unsigned>(month % 12 + 1), 1);
      if (!next) break;
      tick = *parse_iso_date(format_ymd(*next));
    }
  }
}

// The sign-ups per week as bars scaled to the largest count, unknown weeks
// as an empty dashed box.
void draw_signup_bars(std::string& out, const LifelineScene& s, const MapGraph& graph) {
  std::uint64_t top = 0;
  for (const WeekCount& w : graph.signups_per_week) {
    if (lifeline_counted(w.count)) top = std::max(top, *w.count.n);
  }
  if (top == 0) top = 1;
  for (const WeekCount& w : graph.signups_per_week) {
    const auto week = day_of(w.week);
    if (!week) continue;
    const double x0 = s.x_of(*week);
    const double x1 = s.x_of(*week + 6);
    const double width = std::max(x1 - x0 - 2, 2.0);
    if (lifeline_counted(w.count)) {
      const double h = static_cast<double>(*w.count.n) / static_cast<double>(top) * 48;
      svg_rect(out, x0, 96 - h, width, h, "fill:" + role_var(Role::act) + ";fill-opacity:0.75");
      svg_text(out, x0 + width / 2, 96 - h - 6, kMiddle, kFontMono, 8, Role::inkBody, "", count_text(w.count));
    } else {
      svg_rect(out, x0, 90, width, 6,
               "fill:none;stroke:" + role_var(Role::rule) + ";stroke-width:0.8;stroke-dasharray:1.5 1.5");
    }
  }
}

// An asset's life: a dashed line when its start is unknown, a diamond for a
// one-day asset, a short dashed line when only planned, else its bar from
// start (faded in when it began before the range) to archive or today.
void draw_asset_life(std::string& out, const LifelineScene& s, const NodeView* n, double m) {
  const bool place = n->asset_kind == "place";
  const std::optional<std::string_view> start_key = n->launched ? n->launched : n->planned;
  if (!start_key) {
    const auto end = day_of_maybe(n->archived ? n->archived : std::optional<std::string_view>(s.as_of));
    if (end) {
      svg_line(out, 250, m, s.x_of(*end), m,
               "stroke:" + role_var(Role::ruleStrong) + ";stroke-opacity:0.6;stroke-width:2;stroke-dasharray:3 4");
      svg_text(out, 254, m - 8, kStart, kFontMono, 8, Role::inkMuted, "", s.texts.unknown_start);
    }
  } else if (const auto d0 = day_of_maybe(start_key)) {
    bool stub = false;
    if (*d0 < s.range.start && n->one_day != true) {
      stub = true;
      const std::string label = maps::date_label(s.texts, *start_key, s.as_of);
      const std::vector<std::string_view> words = split_on(label, ' ');
      const std::string tail =
          words.size() >= 2 ? std::string(words[words.size() - 2]) + " " + std::string(words.back()) : label;
      svg_text(out, 254, m - 8, kStart, kFontMono, 8, Role::inkMuted, "",
               fill_placeholders(s.texts.since, {{"date", tail}}));
      out += "<line x1=\"250\" y1=\"" + svg_number(m) + "\" x2=\"274\" y2=\"" + svg_number(m) +
             "\" style=\"stroke:url(#lwf-life-fade);stroke-width:" + (place ? "4.5" : "3") + "\"/>";
    }
    const double xs = s.x_of(*d0);
    const auto end = day_of_maybe(n->archived ? n->archived : std::optional<std::string_view>(s.as_of));
    const double xe = end ? s.x_of(*end) : xs;
    const bool planned_only = !n->launched && n->planned;
    if (n->one_day == true) {
      const std::string d = "M" + svg_number(xs) + " " + svg_number(m - 5) + "L" + svg_number(xs + 5) + " " +
                            svg_number(m) + "L" + svg_number(xs) + " " + svg_number(m + 5) + "L" + svg_number(xs - 5) +
                            " " + svg_number(m) + "Z";
      out += "<path d=\"" + d + "\" style=\"" +
             (planned_only ? "fill:none;stroke:" + role_var(Role::act) + ";stroke-width:1.4;stroke-dasharray:2 2"
                           : "fill:" + role_var(Role::inkBody)) +
             "\"/>";
    } else if (planned_only) {
      svg_line(out, xs, m, s.x_of(*d0 + 14), m,
               "stroke:" + role_var(Role::act) + ";stroke-width:2.5;stroke-dasharray:4 3");
    } else {
      svg_line(out, stub ? 274 : xs, m, std::max(xs + 2, xe), m,
               "stroke:" + role_var(n->owned == false ? Role::ruleStrong : Role::inkBody) +
                   ";stroke-width:" + (place ? "4" : "2.5") + ";stroke-linecap:round");
      if (n->archived) {
        svg_line(out, xe, m - 6, xe, m + 6, "stroke:" + role_var(Role::inkBody) + ";stroke-width:1.5");
      }
    }
  }
}

// One asset's row: its name, its life, and a dot for each party's touch.
void draw_asset_row(std::string& out, const LifelineScene& s, const AssetRow* a, double y, double m) {
  const NodeView* n = s.index.find(a->key);
  if (!n) return;
  row_hit_group(out, y, "data-asset", n->slug.value_or(""), s.focus_opacity(a->key));
  svg_text(out, a->nested ? 30 : 16, m, kStart, kFontSans, 11, Role::ink, "", clip_chars(n->label, 30));
  draw_asset_life(out, s, n, m);
  for (const AssetMark& mark : asset_marks(s.index, a->key)) {
    const auto d = day_of(mark.date);
    if (!d) continue;
    const std::string_view party =
        std::string_view(mark.party).starts_with("p:") ? std::string_view(mark.party).substr(2) : mark.party;
    out += "<circle data-party=\"" + xml_escape(party) + "\" cx=\"" + svg_number(s.x_of(*d)) + "\" cy=\"" +
           svg_number(m) + "\" r=\"3.6\" opacity=\"" + svg_number(s.focus_opacity(mark.party)) +
           "\" style=\"fill:" + role_var(Role::act) + ";stroke:" + role_var(Role::document) + ";stroke-width:1\"/>";
  }
  out += "</g>";
}

// One party's row: its name, its line from first touch to today, and its
// events, dated when the party is the one in focus.
void draw_party_row(std::string& out, const LifelineScene& s, const PartyRow* p, double y, double m,
                    const std::optional<std::int64_t>& today) {
  const NodeView* n = s.index.find(p->key);
  if (!n) return;
  row_hit_group(out, y, "data-party", n->slug.value_or(""), 1);
  svg_text(out, 16, m, kStart, kFontSans, 11, Role::ink, "", n->label);
  svg_text(out, 160, m, kStart, kFontMono, 8.5, Role::inkMuted, "", n->subtitle.value_or(""));
  const auto first_touch = day_of_maybe(n->first_touch);
  if (first_touch && today) {
    svg_line(out, s.x_of(*first_touch), m, s.x_of(*today), m,
             "stroke:" + role_var(Role::actLine) + ";stroke-width:3;stroke-linecap:round");
  }
  const bool focused_row = s.opts.focus_party == p->key;
  const std::vector<PartyEvent>& events = n->party_events();
  for (size_t k = 0; k < events.size(); ++k) {
    const auto d = day_of(events[k].date);
    if (!d) continue;
    svg_circle(out, s.x_of(*d), m, 4.5,
               "fill:" + role_var(events[k].via ? Role::act : Role::document) + ";stroke:" + role_var(Role::act) +
                   ";stroke-width:1.5");
    if (focused_row) {
      const std::string& date = events[k].date;
      const std::string tail = base::utf8_length(date) > 5 ? date.substr(date.size() - 5) : date;
      const std::string what = events[k].what.empty() ? events[k].event : events[k].what;
      svg_text(out, s.x_of(*d), m - 9 - 9 * static_cast<double>(k % 3), kMiddle, kFontMono, 8, Role::inkBody, "",
               tail + " \u00b7 " + clip_chars(what, 28));
    }
  }
  out += "</g>";
}

// One row of the table at `y`: a heading, a "more" or counted line, an asset
// or a party.
void draw_lifeline_row(std::string& out, const LifelineScene& s, const LifelineRow& row, double y,
                       const std::optional<std::int64_t>& today) {
  const double m = y + 12;
  const double dim = s.opts.focus.has_value() ? 0.22 : 1;
  if (const auto* h = std::get_if<SectorHeader>(&row)) {
    svg_text(out, 16, m + 2, kStart, kFontSerif, 14, Role::ink, "", maps::field_label(s.texts, h->sector));
  } else if (std::holds_alternative<PeopleHeader>(row)) {
    svg_text(out, 16, m + 2, kStart, kFontSerif, 14, Role::ink, "", s.texts.people_heading);
  } else if (const auto* more = std::get_if<MoreRow>(&row)) {
    row_hit_group(out, y, "data-expand", without_asset_prefix(more->place), dim);
    const NodeView* place = s.index.find(more->place);
    const std::string& form = place && place->asset_type == "site" ? s.texts.quiet_pages : s.texts.quiet_pieces;
    svg_text(out, 30, m, kStart, kFontSans, 11, Role::act, "",
             fill_placeholders(form, {{"count", std::to_string(more->hidden)}}));
    out += "</g>";
  } else if (const auto* c = std::get_if<CountedRow>(&row)) {
    row_hit_group(out, y, "data-asset", without_asset_prefix(c->place), dim);
    svg_text(out, 30, m, kStart, kFontSans, 11, Role::inkMuted, "",
             fill_placeholders(s.texts.counted_not_named, {{"count", std::to_string(c->count)},
                                                           {"what", c->what.empty() ? s.texts.more : c->what}}));
    out += "</g>";
  } else if (const auto* a = std::get_if<AssetRow>(&row)) {
    draw_asset_row(out, s, a, y, m);
  } else if (const auto* p = std::get_if<PartyRow>(&row)) {
    draw_party_row(out, s, p, y, m, today);
  }
}

}  // namespace

std::string draw_lifelines(const MapGraph& graph, const LifelinesOpts& opts, const maps::GraphTexts& texts) {
  const NodeIndex index = node_index(graph);
  const std::string as_of = opts.as_of.value_or(graph.to);
  const std::set<std::string> pinned = opts.focus.value_or(std::set<std::string>{});
  const GraphLayout plan = graph_layout(index, opts.sectors, opts.team, std::nullopt, pinned, true, texts);
  const std::vector<std::string> party_keys = lifeline_party_keys(index, opts);
  const std::vector<LifelineRow> rows =
      lifeline_rows(index, opts.sectors, plan.shown_pieces, opts.expanded, party_keys);
  const double bottom = 106 + 24 * static_cast<double>(rows.size());

  std::string out;
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 " + svg_number(bottom + 12) +
         "\" class=\"lwf-timeline\" role=\"img\">";
  const auto range = time_range(index, as_of, opts.focus_party);
  if (!range) return out + "</svg>";
  const double span = static_cast<double>(std::max<std::int64_t>(range->end - range->start, 1));
  const LifelineScene s{index, opts, texts, as_of, *range, span};
  out +=
      "<defs><linearGradient id=\"lwf-life-fade\" gradientUnits=\"userSpaceOnUse\" x1=\"250\" y1=\"0\" x2=\"274\" "
      "y2=\"0\"><stop offset=\"0\" style=\"stop-color:" +
      role_var(Role::document) + "\"/><stop offset=\"1\" style=\"stop-color:" + role_var(Role::inkBody) +
      "\"/></linearGradient></defs>";
  draw_month_ticks(out, s, bottom);

  const auto today = day_of(as_of);
  if (today) {
    const double t = s.x_of(*today);
    svg_rect(out, t, 34, 990 - t, bottom - 34, "fill:" + role_var(Role::paperDeep) + ";fill-opacity:0.45");
    svg_line(out, t, 12, t, bottom, "stroke:" + role_var(Role::ink) + ";stroke-width:1.5");
    svg_text(out, t - 6, 14, kEnd, kFontMono, 9, Role::ink, "", texts.past_arrow);
    svg_text(out, t + 6, 14, kStart, kFontMono, 9, Role::ink, "", texts.today_and_future);
  }
  svg_text(out, 16, 54, kStart, kFontSerif, 14, Role::ink, "", opts.signup_title);
  svg_text(out, 16, 70, kStart, kFontMono, 8.5, Role::inkMuted, "", texts.rate_unit);
  draw_signup_bars(out, s, graph);

  for (size_t i = 0; i < rows.size(); ++i) draw_lifeline_row(out, s, rows[i], 106 + 24 * static_cast<double>(i), today);
  out += "</svg>";
  return out;
}

}  // namespace qm::decisions::lwf_draw
