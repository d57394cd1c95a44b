#include "decisions/lwf_draw/radar_labels.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/lwf_draw/centre.h"
#include "decisions/text_tables.h"

namespace qm::decisions::lwf_draw {
namespace {

struct AnchorRow {
  std::string_view word;
  double v;
  double h;
};

AnchorRow anchor_row(LabelAnchor a) {
  switch (a) {
    case LabelAnchor::Start:
      return {"start", 0.5, 0};
    case LabelAnchor::End:
      return {"end", 0.5, 1};
    case LabelAnchor::Below:
      return {"middle", 0, 0.5};
    case LabelAnchor::Above:
      return {"middle", 1, 0.5};
    case LabelAnchor::Middle:
      break;
  }
  return {"middle", 0.5, 0.5};
}

double shared_area(const LabelBox& a, const LabelBox& b) {
  const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w < 0 || h < 0 ? 0 : w * h;
}

std::optional<std::string> listed_value(const maps::KeyedList& list, std::string_view key) {
  for (const auto& [k, v] : list) {
    if (k == key) return v;
  }
  return std::nullopt;
}

}  // namespace

LabelBox label_box(const TextLabel& label, double x, double y, LabelAnchor anchor) {
  const AnchorRow row = anchor_row(anchor);
  const double w = static_cast<double>(base::utf8_length(label.text)) * label.size * label.width_factor;
  const double h = 1.25 * label.size;
  return {x - row.h * w, y - row.v * h, w, h};
}

double overlap_with(const std::vector<LabelBox>& boxes, const LabelBox& box) {
  double total = 0;
  for (const LabelBox& b : boxes) total += shared_area(box, {b.x - 2, b.y - 1, b.w + 4, b.h + 2});
  return total;
}

void radar_text(std::string& out, const TextLabel& label, double x, double y, LabelAnchor anchor, std::string_view font,
                std::string_view fill, std::string_view extra) {
  const AnchorRow row = anchor_row(anchor);
  out += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y + (0.5 - row.v) * 1.25 * label.size) +
         "\" text-anchor=\"";
  out += row.word;
  out += "\" dominant-baseline=\"central\" font-family=\"";
  out += font;
  out += "\" font-size=\"" + svg_number(label.size) + "\" fill=\"";
  out += fill;
  out += "\"";
  out += extra;
  out += ">" + xml_escape(label.text) + "</text>";
}

LabelCandidate place_label(std::vector<LabelBox>& boxes, const TextLabel& label,
                           const std::vector<LabelCandidate>& candidates) {
  LabelCandidate taken = candidates.front();
  if (!boxes.empty()) {
    double least = -1;
    for (const LabelCandidate& c : candidates) {
      const double total = overlap_with(boxes, label_box(label, c.x, c.y, c.anchor));
      if (least < 0 || total < least) {
        least = total;
        taken = c;
      }
      if (total == 0) break;
    }
  }
  boxes.push_back(label_box(label, taken.x, taken.y, taken.anchor));
  return taken;
}

std::string opacity_attr(double x) { return x < 1 ? " opacity=\"" + svg_number(x) + "\"" : ""; }

std::string sector_title(std::string_view sector, const maps::MapVocabulary& vocabulary) {
  if (auto v = listed_value(vocabulary.sectors, sector)) return *v;
  static const maps::KeyedList built_in = {
      {"team", "Team"},       {"paid", "Paid"},         {"brand", "Brand"},         {"organic", "Organic"},
      {"channel", "Channel"}, {"audience", "Audience"}, {"referrals", "Referrals"}, {"partner_sales", "Partner sales"}};
  if (auto v = listed_value(built_in, sector)) return *v;
  std::string spaced(sector);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return title_case(spaced);
}

std::string sector_blurb(std::string_view sector, const maps::MapVocabulary& vocabulary) {
  if (auto v = listed_value(vocabulary.sector_hints, sector)) return *v;
  static const maps::KeyedList built_in = {{"team", "Everyone\u2019s own relationships"},
                                           {"paid", "You buy reach"},
                                           {"organic", "People find you"},
                                           {"audience", "Your list and followers"},
                                           {"referrals", "Customers bring friends"},
                                           {"partner_sales", "Companies sell you, for a cut"}};
  return listed_value(built_in, sector).value_or("");
}

std::string group_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string title_case(std::string_view text) {
  std::string out;
  bool after_space = true;
  for (size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    const std::string_view piece = text.substr(i, d.len);
    if (base::is_white_space(d.cp)) {
      out += piece;
      after_space = true;
    } else {
      out += after_space ? base::unicode_upper(piece) : base::unicode_lower(piece);
      after_space = false;
    }
    i += d.len;
  }
  return out;
}

std::optional<std::string> market_text(const maps::MapScreen& state, std::uint64_t limit, const RadarTexts& texts) {
  const auto& market = state.summary.market;
  if (!market && !state.summary.market_estimate) return std::nullopt;
  const std::uint64_t n = market ? market->count : *state.summary.market_estimate;
  const std::string num = "~" + group_thousands(n);
  std::string unit;
  if (market && !market->what.empty()) {
    const auto first = base::decode_utf8_at(market->what, 0);
    unit =
        " " + base::unicode_lower(std::string_view(market->what).substr(0, first.len)) + market->what.substr(first.len);
  }
  const std::string size = texts.the_market + " \u00b7 " + num;
  const std::string estimate = " \u00b7 " + texts.estimate;
  const std::string candidates[] = {size + unit + estimate, size + estimate, size};
  for (const std::string& c : candidates) {
    const std::string upper = base::unicode_upper(c);
    if (base::utf8_length(upper) <= limit) return upper;
  }
  return base::unicode_upper(candidates[2]);
}

std::string fill_count(std::string_view text, std::uint64_t count) {
  return fill_placeholders(text, {{"count", std::to_string(count)}});
}

}  // namespace qm::decisions::lwf_draw
