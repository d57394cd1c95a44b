#include "decisions/lwf_draw/centre.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions::lwf_draw {
namespace {

constexpr double kLargest = 17;
constexpr double kSmallest = 9;

double available_width(double r, double z) { return r <= z ? 0 : 2 * std::sqrt(r * r - z * z); }

// The characters of a text, each as its UTF-8 bytes.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    out.emplace_back(text.substr(i, d.len));
    i += d.len;
  }
  return out;
}

std::string concat(const std::vector<std::string>& chars, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
  return out;
}

std::optional<std::vector<std::string>> attempt(const std::vector<std::string_view>& words, double r, double gw,
                                                double s, size_t budget) {
  const double h = 1.1 * s;
  const auto z = [&](size_t i) {
    return std::abs(static_cast<double>(i) - (static_cast<double>(budget) - 1) / 2) * h + h / 2;
  };
  const auto width = [&](std::string_view t) { return static_cast<double>(base::utf8_length(t)) * gw * s; };
  std::vector<std::string> lines;
  std::string current;
  for (std::string_view word : words) {
    const std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
    if (width(candidate) <= available_width(r, z(lines.size()))) {
      current = candidate;
      continue;
    }
    if (current.empty()) return std::nullopt;
    lines.push_back(std::move(current));
    if (lines.size() == budget) return std::nullopt;
    if (!(width(word) <= available_width(r, z(lines.size())))) return std::nullopt;
    current = std::string(word);
  }
  if (!current.empty()) lines.push_back(std::move(current));
  if (lines.size() != budget) return std::nullopt;
  return lines;
}

std::vector<std::string> fallback(const std::vector<std::string_view>& words, double r, double gw) {
  std::string joined;
  for (std::string_view w : words) joined += (joined.empty() ? "" : " ") + std::string(w);
  std::vector<std::string> rest = characters(joined);
  std::vector<std::string> lines;
  for (int t = 0; t < 3; ++t) {
    const double z = std::abs(t - 1) * 9.9 + 4.95;
    // A width that is no number gives one character; an endless one the rest.
    const double fit = std::floor(available_width(r, z) / (gw * kSmallest));
    size_t k = 1;
    if (fit >= static_cast<double>(rest.size())) {
      k = std::max<size_t>(rest.size(), 1);
    } else if (fit >= 1) {
      k = static_cast<size_t>(fit);
    }
    if (rest.size() <= k) {
      lines.emplace_back(base::trim(concat(rest, 0, rest.size())));
      break;
    }
    if (t == 2) {
      lines.push_back(std::string(base::trim(concat(rest, 0, k - 1))) + "\u2026");
      break;
    }
    size_t cut = k;
    for (size_t i = k; i-- > 1;) {
      if (rest[i] == " ") {
        cut = i;
        break;
      }
    }
    lines.emplace_back(base::trim(concat(rest, 0, cut)));
    size_t next = cut;
    while (next < rest.size() && rest[next] == " ") ++next;
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(next));
  }
  return lines;
}

std::string attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + xml_escape(value) + "\"";
}

}  // namespace

std::string svg_number(double value) {
  if (!std::isfinite(value)) return "0";
  std::string s = fmt::format("{:.2f}", value);
  while (s.ends_with('0')) s.pop_back();
  if (s.ends_with('.')) s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    const char32_t c = d.cp;
    const bool unreadable =
        d.bad || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || c == 0xFFFE || c == 0xFFFF;
    if (!unreadable) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        default:
          out.append(text.substr(i, d.len));
      }
    }
    i += d.len;
  }
  return out;
}

bool is_local_image_address(std::string_view address) {
  const std::string a = base::ascii_lower(base::trim(address));
  if (a.empty() || a.starts_with("//") || a.starts_with("\\\\")) return false;
  for (std::string_view kind : {"data:image/png", "data:image/jpeg", "data:image/gif", "data:image/webp"}) {
    if (a.starts_with(kind) && (a.size() == kind.size() || a[kind.size()] == ';' || a[kind.size()] == ',')) return true;
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!a.starts_with(scheme)) continue;
    const std::string_view rest = std::string_view(a).substr(scheme.size());
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
      if (rest.starts_with(host) &&
          (rest.size() == host.size() || std::string_view(":/?#").find(rest[host.size()]) != std::string_view::npos)) {
        return true;
      }
    }
    return false;
  }
  // Anything else with a scheme ("javascript:", "file:", "ftp:") is refused;
  // a relative path has none.
  const size_t colon = a.find(':');
  const size_t slash = a.find_first_of("/?#");
  return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

LabelFit fit_label_lines(std::string_view text, double radius, double glyph_width) {
  const auto words = split_white_space(text);
  if (words.empty()) return {{}, kLargest};
  const double r = radius - 5;
  for (double s = kLargest; s >= kSmallest; s -= 1) {
    for (size_t budget = 1; budget <= 3; ++budget) {
      if (auto lines = attempt(words, r, glyph_width, s, budget)) return {std::move(*lines), s};
    }
  }
  return {fallback(words, r, glyph_width), kSmallest};
}

std::string centred_text_svg(std::string_view text, double radius, double glyph_width, std::string_view style) {
  const LabelFit fit = fit_label_lines(text, radius, glyph_width);
  const double h = 1.1 * fit.font_size;
  const double m = static_cast<double>(fit.lines.size());
  std::string out = "<text x=\"0\" y=\"0\" text-anchor=\"middle\" dominant-baseline=\"central\"" +
                    attribute("style", std::string(style) + ";font-size:" + svg_number(fit.font_size) + "px") + ">";
  for (size_t t = 0; t < fit.lines.size(); ++t) {
    out += "<tspan x=\"0\"" + attribute("y", svg_number(static_cast<double>(t) * h - (m - 1) * 0.5 * h)) + ">" +
           xml_escape(fit.lines[t]) + "</tspan>";
  }
  return out + "</text>";
}

std::string centred_label_svg(std::string_view text, double radius, double glyph_width, std::string_view style,
                              std::optional<std::string_view> image, std::string_view clip_id) {
  if (!image || image->empty() || !is_local_image_address(*image)) {
    return centred_text_svg(text, radius, glyph_width, style);
  }
  const double r = std::max(radius - 4, 0.0);
  return "<g style=\"pointer-events:none\"><title>" + xml_escape(text) + "</title><clipPath" +
         attribute("id", clip_id) + "><circle cx=\"0\" cy=\"0\"" + attribute("r", svg_number(r)) +
         "/></clipPath><image" + attribute("href", *image) + attribute("x", svg_number(-r)) +
         attribute("y", svg_number(-r)) + attribute("width", svg_number(2 * r)) +
         attribute("height", svg_number(2 * r)) + " preserveAspectRatio=\"xMidYMid meet\"" +
         attribute("clip-path", "url(#" + std::string(clip_id) + ")") + "/></g>";
}

}  // namespace qm::decisions::lwf_draw
