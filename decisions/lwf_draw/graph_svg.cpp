#include "decisions/lwf_draw/graph_svg.h"

#include <algorithm>

#include "base/text.h"

namespace qm::decisions::lwf_draw {
namespace {

std::string_view anchor_word(int anchor) { return anchor == kStart ? "start" : anchor == kEnd ? "end" : "middle"; }

std::string_view trim_white_space(std::string_view text) {
  size_t b = 0;
  while (b < text.size()) {
    const auto d = base::decode_utf8_at(text, b);
    if (!base::is_white_space(d.cp)) break;
    b += d.len;
  }
  size_t e = b;
  for (size_t i = b; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    i += d.len;
    if (!base::is_white_space(d.cp)) e = i;
  }
  return text.substr(b, e - b);
}

}  // namespace

void svg_line(std::string& out, double x1, double y1, double x2, double y2, std::string_view style) {
  out += "<line x1=\"" + svg_number(x1) + "\" y1=\"" + svg_number(y1) + "\" x2=\"" + svg_number(x2) + "\" y2=\"" +
         svg_number(y2) + "\" style=\"";
  out += style;
  out += "\"/>";
}

void svg_rect(std::string& out, double x, double y, double width, double height, std::string_view style) {
  out += "<rect x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" + svg_number(width) + "\" height=\"" +
         svg_number(height) + "\" style=\"";
  out += style;
  out += "\"/>";
}

void svg_circle(std::string& out, double cx, double cy, double r, std::string_view style) {
  out += "<circle cx=\"" + svg_number(cx) + "\" cy=\"" + svg_number(cy) + "\" r=\"" + svg_number(r) + "\" style=\"";
  out += style;
  out += "\"/>";
}

void svg_text(std::string& out, double x, double y, int anchor, std::string_view font, double size, Role role,
              std::string_view extra, std::string_view text) {
  out += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" text-anchor=\"";
  out += anchor_word(anchor);
  out += "\" dominant-baseline=\"central\" style=\"font-family:";
  out += font;
  out += ";font-size:" + svg_number(size) + "px;fill:" + role_var(role);
  out += extra;
  out += "\">" + xml_escape(text) + "</text>";
}

Curve svg_curve(double x1, double y1, double x2, double y2) {
  const double cx = 0.78 * ((x1 + x2) / 2);
  const double cy = 0.78 * ((y1 + y2) / 2);
  return {"M" + svg_number(x1) + " " + svg_number(y1) + "Q" + svg_number(cx) + " " + svg_number(cy) + " " +
              svg_number(x2) + " " + svg_number(y2),
          cx, cy};
}

std::string fit_text(std::string_view text, double char_width, double room) {
  const size_t n = base::utf8_length(text);
  if (room <= 0 || static_cast<double>(n) * char_width <= room) return std::string(text);
  std::vector<size_t> ends;  // byte end of the first k characters
  ends.push_back(0);
  for (size_t i = 0; i < text.size();) {
    i += base::decode_utf8_at(text, i).len;
    ends.push_back(i);
  }
  for (size_t k = n; k-- > 0;) {
    const std::string candidate = std::string(trim_white_space(text.substr(0, ends[k]))) + "\u2026";
    if (static_cast<double>(base::utf8_length(candidate)) * char_width <= room) return candidate;
  }
  return std::string(text);
}

void node_label(const std::map<std::string, LabelSpot>& anchors, double half_width, bool fixed_labels,
                const std::optional<std::set<std::string>>& focus, std::string& out, std::string_view key,
                std::string_view name, std::string_view caption) {
  const auto it = anchors.find(std::string(key));
  if (it == anchors.end()) return;
  const LabelSpot& s = it->second;
  const double right = half_width - 6 - s.x;
  const double left = s.x + half_width - 6;
  const double room = s.anchor == kStart ? right : s.anchor == kEnd ? left : 2 * std::min(right, left);
  const bool plain =
      fixed_labels && !key.starts_with("more:") && (!focus || focus->contains(std::string(key)) || key == "product");
  out += plain ? "<g>" : "<g class=\"lwf-lbl\">";
  svg_text(out, s.x, s.y - 1, s.anchor, kFontSans, 10.5, Role::ink, "", fit_text(name, 5.7, room));
  svg_text(out, s.x, s.y + 10, s.anchor, kFontMono, 8, Role::inkMuted, "", fit_text(caption, 4.9, room));
  out += "</g>";
}

}  // namespace qm::decisions::lwf_draw
