#include "decisions/lwf_draw/radar.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/lwf_draw/radar_geometry.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"

namespace qm::decisions::lwf_draw {
namespace {

constexpr std::string_view kPe = " pointer-events=\"none\"";
constexpr std::string_view kHatch = "lwf-radar-hatch";

struct Point {
  double x = 0;
  double y = 0;
};

Point radar_at(double r, double deg) {
  const double t = deg * std::numbers::pi / 180.0;
  return {r * std::sin(t), -r * std::cos(t)};
}

void radar_line(std::string& out, Point a, Point b, Role stroke, double width, std::string_view extra) {
  out += "<line x1=\"" + svg_number(a.x) + "\" y1=\"" + svg_number(a.y) + "\" x2=\"" + svg_number(b.x) + "\" y2=\"" +
         svg_number(b.y) + "\" stroke=\"" + role_var(stroke) + "\" stroke-width=\"" + svg_number(width) + "\"";
  out += extra;
  out += "/>";
}

void hatch(std::string& out, const std::string& path) {
  out += "<path d=\"" + path + "\" fill=\"url(#" + std::string(kHatch) + ")\"/>";
}

bool same_owner(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

const RadarSpan* span_of(const std::vector<RadarSpan>& spans, std::string_view sector,
                         const std::optional<std::string>& owner) {
  for (const RadarSpan& s : spans) {
    if (s.sector == sector && same_owner(s.owner, owner)) return &s;
  }
  return nullptr;
}

double mid(const RadarSpan& s) { return (s.start + s.end) / 2; }

bool same_band(const RadarBand& a, const RadarBand& b) {
  return a.band == b.band && a.r_in == b.r_in && a.r_out == b.r_out;
}

struct DrawnDot {
  Point p;
  bool left = false;
  double opacity = 1;
  std::string name;
};

struct Radar {
  const maps::MapScreen& state;
  const RadarOpts& opts;
  const maps::MapVocabulary& vocabulary;
  const RadarTexts& texts;
  bool is_life;
  std::vector<RadarBand> bands;
  std::vector<std::string> sectors;
  double span;
  std::vector<RadarSpan> spans;
  std::string op;
  std::vector<LabelBox> boxes;
  std::string out;

  std::string ope() const { return op + std::string(kPe); }

  void cell_labels() {
    for (const RadarSpan& s : spans) {
      for (const RadarBand& b : bands) {
        if (is_life) {
          const std::uint64_t c = cell_named_count(state, s.sector, false, static_cast<std::int64_t>(*b.band.ring));
          if (c == 0) continue;
          boxed({std::to_string(c), 14, 0.62}, radar_at(b.r_out - 14, mid(s)), Role::ink, std::string(kPe));
          continue;
        }
        if (b.band == Band::of_ring(0)) {
          std::uint64_t c = 0;
          for (const maps::Cell& cell : state.summary.cells) {
            if (cell.sector != s.sector || cell.ring != 0) continue;
            if (!s.owner) {
              c = cell.parties;
            } else if (const auto it = cell.by_owner.find(*s.owner); it != cell.by_owner.end()) {
              c = it->second;
            }
            break;
          }
          if (c == 0) continue;
          boxed({fill_count(texts.n_named, c), 11, 0.62}, radar_at(b.r_out - 11, mid(s)), Role::ink, ope());
          continue;
        }
        const double r = b.band.is_inner() ? (b.r_in + b.r_out) / 2 + 4 : b.r_out - 14;
        const CellFigure f = cell_figure(state, s.sector, b.band, s.owner, opts.kind);
        double size = 14;
        std::string extra;
        if (f.unknown) {
          size = 12;
          extra = " font-style=\"italic\"";
        } else if (s.owner && (b.band.is_inner() || *b.band.ring >= 5)) {
          size = 11;
        }
        if (f.muted) extra += opacity_attr(0.55);
        extra += kPe;
        boxed({f.text, size, 0.62}, radar_at(r, mid(s)), f.unknown || f.muted ? Role::inkMuted : Role::ink, extra);
        if (opts.who_pays && f.paying > 0) {
          const std::string& form = f.paying == 1 ? texts.n_pay_one : texts.n_pay_other;
          const std::string pay =
              texts.locale ? plural_category("map", "n_pay", static_cast<std::int64_t>(f.paying), {}, *texts.locale)
                           : fill_count(form, f.paying);
          const Point p = radar_at(r - 11, mid(s));
          radar_text(out, {pay, 9.5, 0.62}, p.x, p.y, LabelAnchor::Middle, kFontMono, role_var(Role::act), ope());
        }
      }
    }
  }

  void boxed(const TextLabel& label, Point p, Role fill, const std::string& extra) {
    radar_text(out, label, p.x, p.y, LabelAnchor::Middle, kFontMono, role_var(fill), extra);
    boxes.push_back(label_box(label, p.x, p.y, LabelAnchor::Middle));
  }

  void arrows() {
    for (size_t i = 0; i < sectors.size(); ++i) {
      const double theta = static_cast<double>(i) * span + 11 + 0.82 * span;
      for (const auto& [ring, count] : moves_by_ring(state, sectors[i])) {
        const double r =
            band_of_ring(static_cast<std::uint64_t>(std::max<std::int64_t>(ring, 0)), is_life, opts.inner_open).r_out;
        const Point outer = radar_at(r + 6, theta);
        const Point inner = radar_at(r - 9, theta);
        radar_line(out, outer, inner, Role::act, 1.6, ope());
        const double phi = std::atan2(inner.y - outer.y, inner.x - outer.x);
        const double pi6 = std::numbers::pi / 6;
        out += "<path d=\"M" + svg_number(inner.x) + " " + svg_number(inner.y) + "L" +
               svg_number(inner.x - 5 * std::cos(phi - pi6)) + " " + svg_number(inner.y - 5 * std::sin(phi - pi6)) +
               "L" + svg_number(inner.x - 5 * std::cos(phi + pi6)) + " " +
               svg_number(inner.y - 5 * std::sin(phi + pi6)) + "Z\" fill=\"" + role_var(Role::act) + "\"" + ope() +
               "/>";
        const Point lp = radar_at(r + 1, theta + 5);
        const TextLabel label{"+" + std::to_string(count), 10.5, 0.62};
        radar_text(out, label, lp.x, lp.y, LabelAnchor::Middle, kFontMono, role_var(Role::act),
                   " font-weight=\"500\"" + ope());
        boxes.push_back(label_box(label, lp.x, lp.y, LabelAnchor::Middle));
      }
    }
  }

  std::vector<DrawnDot> dots() {
    std::vector<DrawnDot> drawn;
    const std::set<std::string> listed =
        is_life ? life_listed_names(state, opts.pin ? std::optional<std::vector<std::string>>(
                                                          std::vector<std::string>(opts.pin->begin(), opts.pin->end()))
                                                    : std::nullopt)
                : opts.pin.value_or(std::set<std::string>{});
    for (const RadarDot& d : radar_dots(state, listed)) {
      const RadarSpan* s = span_of(spans, d.sector, d.owner);
      if (!s) continue;
      if (opts.kind) {
        bool same_kind = false;
        for (const maps::PlacedParty& p : state.summary.parties) {
          if (p.slug == d.slug) {
            same_kind = p.kind == *opts.kind;
            break;
          }
        }
        if (!same_kind) continue;
      }
      const double opacity = opts.pin && !opts.pin->contains(d.slug) ? 0.3 : 1.0;
      const auto ring = static_cast<std::uint64_t>(std::max<std::int64_t>(d.ring, 0));
      const RadarBand band = band_of_ring(ring, is_life, opts.inner_open);
      const double ra = band.band.is_inner() ? band.r_out - 8 : band.r_in + 8;
      const double rm = (band.r_in + band.r_out) / 2;
      std::vector<std::pair<Point, double>> candidates;
      for (double offset : {0.0, 0.1, -0.1, 0.2, -0.2, 0.3, -0.3}) {
        const double f = d.jitter + offset;
        if (f < 0.08 || f > 0.92) continue;
        const double a = s->start + f * (s->end - s->start);
        candidates.push_back({radar_at(ra, a), a});
        candidates.push_back({radar_at(rm, a), a});
      }
      const auto box_of = [](Point p) { return LabelBox{p.x - 5.5, p.y - 5.5, 11, 11}; };
      auto taken = candidates.front();
      if (!boxes.empty()) {
        double least = -1;
        for (const auto& c : candidates) {
          const double total = overlap_with(boxes, box_of(c.first));
          if (least < 0 || total < least) {
            least = total;
            taken = c;
          }
          if (total == 0) break;
        }
      }
      const Point p = taken.first;
      boxes.push_back(box_of(p));
      const std::string opacity_text = opacity_attr(opacity);
      if (d.ring_before) {
        const RadarBand before = band_of_ring(static_cast<std::uint64_t>(std::max<std::int64_t>(*d.ring_before, 0)),
                                              is_life, opts.inner_open);
        if (!same_band(before, band)) {
          radar_line(out, radar_at((before.r_in + before.r_out) / 2, taken.second), p, Role::act, 1.4,
                     " stroke-opacity=\"0.8\" stroke-dasharray=\"2 3\"" + opacity_text + std::string(kPe));
        }
      }
      const Role fill = d.dot_kind == DotKind::New                   ? Role::mapNew
                        : (d.dot_kind == DotKind::Stuck && !is_life) ? Role::signal
                                                                     : Role::act;
      out += "<circle cx=\"" + svg_number(p.x) + "\" cy=\"" + svg_number(p.y) + "\" r=\"5.5\" fill=\"" +
             role_var(fill) + "\" stroke=\"" + role_var(Role::document) + "\" stroke-width=\"1.5\" data-party=\"" +
             xml_escape(d.slug) + "\"" + opacity_text + std::string(kPe) + "/>";
      drawn.push_back({p, p.x < rm * std::sin(mid(*s) * std::numbers::pi / 180.0), opacity, d.name});
    }
    return drawn;
  }

  void stuck_counts() {
    for (size_t i = 0; i < sectors.size(); ++i) {
      for (const auto& [ring, count] : stuck_by_ring(state, sectors[i])) {
        const RadarBand b =
            band_of_ring(static_cast<std::uint64_t>(std::max<std::int64_t>(ring, 0)), is_life, opts.inner_open);
        const double m = (b.r_in + b.r_out) / 2;
        const TextLabel label{fill_count(texts.n_stuck, count), 10, 0.62};
        std::vector<LabelCandidate> candidates;
        for (double f : {0.2, 0.36, 0.52, 0.68, 0.84, 0.12, 0.28, 0.44, 0.6, 0.76, 0.9}) {
          for (double r : {m - 1, m - 7, m + 5, b.r_in + 4, b.r_out - 4}) {
            const Point p = radar_at(r, static_cast<double>(i) * span + 11 + f * span);
            candidates.push_back({p.x, p.y, LabelAnchor::Middle});
          }
        }
        const LabelCandidate c = place_label(boxes, label, candidates);
        radar_text(out, label, c.x, c.y, c.anchor, kFontMono, role_var(Role::signal), kPe);
      }
    }
  }

  void dot_names(const std::vector<DrawnDot>& drawn) {
    for (const DrawnDot& d : drawn) {
      std::string name = d.name;
      for (std::string_view piece : split_on(d.name, ' ')) {
        if (!piece.empty()) {
          name = piece;
          break;
        }
      }
      const TextLabel label{name, 9.5, 0.55};
      const LabelCandidate left{d.p.x - 8, d.p.y, LabelAnchor::End};
      const LabelCandidate right{d.p.x + 8, d.p.y, LabelAnchor::Start};
      std::vector<LabelCandidate> candidates = d.left ? std::vector{left, right} : std::vector{right, left};
      candidates.push_back({d.p.x, d.p.y - 8, LabelAnchor::Above});
      candidates.push_back({d.p.x, d.p.y + 8, LabelAnchor::Below});
      const LabelCandidate c = place_label(boxes, label, candidates);
      radar_text(out, label, c.x, c.y, c.anchor, kFontSans, role_var(Role::ink),
                 opacity_attr(d.opacity) + std::string(kPe));
    }
  }

  void ring_labels() {
    for (const RadarBand& b : bands) {
      std::string text;
      if (b.band.is_inner()) {
        text = vocabulary.inner_band_label;
      } else if (!is_life && *b.band.ring == 0) {
        text = vocabulary.outer_ring_label;
      } else {
        text = "Ring " + std::to_string(*b.band.ring);
        for (const maps::Ring& r : state.summary.rings) {
          if (r.index >= 0 && static_cast<std::uint64_t>(r.index) == *b.band.ring) {
            text = r.name;
            break;
          }
        }
        text = base::unicode_upper(text);
      }
      radar_text(out, {text, 9.5, 0.62}, 0, -(b.r_in + b.r_out) / 2, LabelAnchor::Middle, kFontMono,
                 role_var(Role::inkMuted), ope());
    }
  }

  void market_line() {
    const RadarBand& b0 = bands.front();
    const double r = (b0.r_in + b0.r_out) / 2 + 3.5;
    const double w = (6.51 / r) * 57.29577951308232;
    const double room = (2 * span - 6) / w;
    const std::uint64_t limit = !(room > 0)                      ? 0
                                : room >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                 : static_cast<std::uint64_t>(room);
    auto text = market_text(state, limit, texts);
    Role fill = Role::inkBody;
    if (!text) {
      text = vocabulary.market_unknown_label;
      fill = Role::inkMuted;
    }
    const double n = static_cast<double>(base::utf8_length(*text));
    const double c = span + 11;
    out += "<g font-family=\"" + std::string(kFontMono) + "\" font-size=\"10.5\" fill=\"" + role_var(fill) +
           "\" text-anchor=\"middle\" dominant-baseline=\"central\"" + ope() + ">";
    size_t k = 0;
    for (size_t i = 0; i < text->size(); ++k) {
      const auto d = base::decode_utf8_at(*text, i);
      const std::string_view ch = std::string_view(*text).substr(i, d.len);
      i += d.len;
      if (base::is_white_space(d.cp)) continue;
      const double a = c - n * w / 2 + (static_cast<double>(k) + 0.5) * w;
      const Point p = radar_at(r, a);
      out += "<text transform=\"translate(" + svg_number(p.x) + " " + svg_number(p.y) + ") rotate(" + svg_number(a) +
             ")\">" + xml_escape(ch) + "</text>";
    }
    out += "</g>";
  }

  void sector_labels() {
    for (size_t i = 0; i < sectors.size(); ++i) {
      const std::string& word = sectors[i];
      size_t j = 0;
      while (sectors[j] != word) ++j;
      const double a = static_cast<double>(j) * span + 11 + span / 2;
      const Point p = radar_at(word == "team" ? 322 : 318, a);
      const TextLabel title{sector_title(word, vocabulary), 24, 0.48};
      std::vector<std::string> lines;
      const std::string blurb = base::unicode_upper(sector_blurb(word, vocabulary));
      for (std::string_view piece : split_white_space(blurb)) {
        if (piece.empty()) continue;
        if (!lines.empty() && base::utf8_length(lines.back()) + 1 + base::utf8_length(piece) <= 33) {
          lines.back() += " " + std::string(piece);
        } else {
          lines.emplace_back(piece);
        }
      }
      double width = static_cast<double>(base::utf8_length(title.text)) * 24 * 0.48;
      for (const std::string& l : lines) width = std::max(width, static_cast<double>(base::utf8_length(l)) * 10 * 0.62);
      const double height = 30 + 12.5 * static_cast<double>(lines.size());
      double shift = 0;
      LabelAnchor anchor = LabelAnchor::Middle;
      if (p.x > 40) {
        shift = width / 2;
        anchor = LabelAnchor::Start;
      } else if (p.x < -40) {
        shift = -width / 2;
        anchor = LabelAnchor::End;
      }
      const double lo = width / 2 - 484;
      const double hi = 484 - width / 2;
      const double cx = lo <= hi ? std::min(hi, std::max(lo, p.x + shift)) : 0;
      const double tx = anchor == LabelAnchor::Start ? cx - width / 2
                        : anchor == LabelAnchor::End ? cx + width / 2
                                                     : cx;
      const double top = p.y < 0 ? p.y - 12 - height / 2 : p.y + 20 - height / 2;
      out += "<g data-hit=\"sector\" data-sector=\"" + xml_escape(word) +
             "\" role=\"button\" style=\"cursor:pointer\"><rect x=\"" + svg_number(cx - width / 2) + "\" y=\"" +
             svg_number(top) + "\" width=\"" + svg_number(width) + "\" height=\"" + svg_number(height) +
             "\" fill=\"none\" pointer-events=\"all\"/>";
      radar_text(out, title, tx, top + 15, anchor, kFontSerif, role_var(Role::ink), "");
      for (size_t k = 0; k < lines.size(); ++k) {
        radar_text(out, {lines[k], 10, 0.62}, tx, top + 30 + 12.5 * static_cast<double>(k) + 6.25, anchor, kFontMono,
                   role_var(Role::inkMuted), "");
      }
      out += "</g>";
    }
  }
};

}  // namespace

std::string draw_radar(const maps::MapScreen& state, const RadarOpts& opts, const maps::MapVocabulary& vocabulary,
                       const RadarTexts& texts) {
  const bool is_life = is_life_map(state);
  Radar r{state,
          opts,
          vocabulary,
          texts,
          is_life,
          radar_bands(is_life, opts.inner_open),
          state.summary.sectors,
          338.0 / static_cast<double>(std::max<size_t>(state.summary.sectors.size(), 1)),
          {},
          "",
          {},
          ""};
  r.spans = radar_spans(r.sectors, team_members(state));
  r.op = opacity_attr(opts.pin ? 0.3 : 1.0);
  r.out.reserve(64 * 1024);
  std::string& out = r.out;
  const double n = static_cast<double>(r.sectors.size());

  std::string view = "Radar";
  for (const auto& [key, title] : vocabulary.views) {
    if (key == "map") {
      view = title;
      break;
    }
  }
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-490 -334 980 " + svg_number(is_life ? 720 : 668) +
         "\" class=\"lwf-radar\" role=\"img\" aria-label=\"" +
         xml_escape(fill_placeholders(texts.radar_a11y, {{"view", view}})) + "\">";
  out += "<defs><pattern id=\"" + std::string(kHatch) +
         "\" patternUnits=\"userSpaceOnUse\" width=\"7\" height=\"7\"><path d=\"M-1 1L1 -1M0 7L7 0M6 8L8 6\" "
         "stroke=\"" +
         role_var(Role::ruleStrong) + "\" stroke-width=\"1.5\"/></pattern></defs>";
  const RadarBand& b0 = r.bands.front();
  const bool market_picked = opts.selection && std::holds_alternative<PickedMarket>(*opts.selection);
  if (!is_life) {
    const std::string p = annular_sector_path(b0.r_in, b0.r_out, 11, n * r.span + 11);
    out += "<g data-hit=\"market\"" + r.op + "><path d=\"" + p + "\" fill=\"" + role_var(Role::paper) + "\"/>";
    if (!market_text(state, std::numeric_limits<std::uint64_t>::max())) hatch(out, p);
    out += "<path d=\"" + p + "\" fill=\"none\" stroke=\"" + role_var(market_picked ? Role::ink : Role::ruleStrong) +
           "\" stroke-width=\"" + (market_picked ? "2" : "0.75") + "\"/></g>";
  }
  for (const RadarSpan& s : r.spans) {
    for (size_t bi = 0; bi < r.bands.size(); ++bi) {
      const RadarBand& b = r.bands[bi];
      if (!is_life && b.band == Band::of_ring(0)) continue;
      const std::string p = annular_sector_path(b.r_in, b.r_out, s.start, s.end);
      const CellFigure f = cell_figure(state, s.sector, b.band, s.owner, opts.kind);
      const Role fill = b.band.is_inner() || *b.band.ring >= 5 ? Role::radarInner
                        : bi % 2 == 0                          ? Role::paper
                                                               : Role::paperDeep;
      out += "<g data-hit=\"cell\" data-sector=\"" + xml_escape(s.sector) + "\"" +
             (s.owner ? " data-owner=\"" + xml_escape(*s.owner) + "\"" : "") + " data-band=\"" + band_text(b.band) +
             "\"" + r.op + "><path d=\"" + p + "\" fill=\"" + role_var(fill) + "\"/>";
      if (!is_life && f.unknown) hatch(out, p);
      out += "<path d=\"" + p + "\" fill=\"none\" stroke=\"" + role_var(Role::ruleStrong) +
             "\" stroke-width=\"0.75\"/></g>";
    }
  }
  if (opts.selection) {
    if (const auto* cell = std::get_if<PickedCell>(&*opts.selection)) {
      const RadarSpan* s = span_of(r.spans, cell->sector, cell->owner);
      const RadarBand* band = nullptr;
      for (const RadarBand& b : r.bands) {
        if (b.band == cell->band) {
          band = &b;
          break;
        }
      }
      if (s && band) {
        out += "<path d=\"" + annular_sector_path(band->r_in, band->r_out, s->start, s->end) +
               "\" fill=\"none\" stroke=\"" + role_var(Role::ink) + "\" stroke-width=\"2\"" + r.ope() + "/>";
      }
    }
  }
  bool first_member = true;
  for (const RadarSpan& s : r.spans) {
    if (!s.owner) continue;
    if (!first_member) {
      radar_line(out, radar_at(40, s.start), radar_at(b0.r_in, s.start), Role::ruleStrong, 1,
                 " stroke-dasharray=\"3 3\"" + r.ope());
    }
    first_member = false;
  }
  for (size_t i = 0; i <= r.sectors.size(); ++i) {
    const double a = static_cast<double>(i) * r.span + 11;
    const double reach = i == 0 || i == r.sectors.size() ? 298 : b0.r_in;
    radar_line(out, radar_at(40, a), radar_at(reach, a), Role::inkMuted, 1.2, " stroke-opacity=\"0.45\"" + r.ope());
  }
  r.cell_labels();
  if (!is_life) r.arrows();
  const std::vector<DrawnDot> drawn = r.dots();
  if (!is_life) r.stuck_counts();
  r.dot_names(drawn);
  out += "<g data-hit=\"centre\"><circle cx=\"0\" cy=\"0\" r=\"40\" fill=\"" + role_var(Role::ink) + "\"/>";
  const std::string style =
      "font-family:" + std::string(kFontSerif) + ";fill:" + role_var(Role::paper) + ";pointer-events:none";
  std::optional<std::string_view> logo;
  if (opts.logo && !opts.logo->empty()) logo = *opts.logo;
  out += centred_label_svg(state.summary.name, 40, 0.48, style, logo, "lwf-radar-logo");
  out += "</g>";
  r.ring_labels();
  if (!is_life) r.market_line();
  for (const RadarSpan& s : r.spans) {
    if (!s.owner) continue;
    const Point p = radar_at(301, mid(s));
    radar_text(out, {title_case(*s.owner), 10, 0.62}, p.x, p.y, LabelAnchor::Middle, kFontMono, role_var(Role::inkBody),
               r.ope());
  }
  r.sector_labels();
  out += "</svg>";
  return std::move(out);
}

RadarTexts radar_texts(const TextLocale& locale) {
  auto text = [&](std::string_view key) {
    const auto found = lookup_text("map", key, locale);
    return found ? std::string(*found) : "⟦map." + std::string(key) + "⟧";
  };
  RadarTexts texts;
  texts.radar_a11y = text("radar_a11y");
  texts.n_named = text("n_named");
  texts.n_stuck = text("n_stuck");
  texts.n_pay_one = text("n_pay_one");
  texts.n_pay_other = text("n_pay_other");
  texts.the_market = text("the_market");
  texts.estimate = text("mv_estimate");
  texts.locale = locale;
  return texts;
}

}  // namespace qm::decisions::lwf_draw
