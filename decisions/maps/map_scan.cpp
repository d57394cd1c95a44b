#include "decisions/maps/map_scan.h"

#include <charconv>

#include "core-lib/utils/text.h"

namespace qm::decisions::maps {

using utils::trim;

std::vector<std::string_view> scan_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = next;
  }
  return out;
}

std::optional<std::string_view> list_item(std::string_view line, std::string_view marker) {
  const std::string_view trimmed = trim(line);
  if (!trimmed.starts_with(marker)) return std::nullopt;
  return trim(trimmed.substr(marker.size()));
}

std::optional<Cited> split_cited(std::string_view text, CiteSearch where, bool allow_double_hyphen) {
  auto find = [&](std::string_view mark) {
    return where == CiteSearch::First ? text.find(mark) : text.rfind(mark);
  };
  std::string_view mark = kSourceMark;
  size_t at = find(mark);
  if (at == std::string_view::npos && allow_double_hyphen) {
    mark = "-- source:";
    at = find(mark);
  }
  if (at == std::string_view::npos) return std::nullopt;
  return Cited{text.substr(0, at), text.substr(at + mark.size())};
}

std::vector<std::string_view> split_dots(std::string_view text, size_t at_most) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t dot = (at_most != 0 && out.size() + 1 == at_most) ? std::string_view::npos : text.find(kMiddleDot, start);
    if (dot == std::string_view::npos) {
      out.push_back(trim(text.substr(start)));
      return out;
    }
    out.push_back(trim(text.substr(start, dot - start)));
    start = dot + kMiddleDot.size();
  }
}

std::vector<std::string_view> split_list(std::string_view value) {
  std::string_view v = trim(value);
  while (v.starts_with('[')) v.remove_prefix(1);
  while (v.ends_with(']')) v.remove_suffix(1);
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t comma = v.find(',', start);
    out.push_back(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

namespace {
template <class T>
std::optional<T> parse_number(std::string_view text, bool allow_minus) {
  bool negative = false;
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  } else if (allow_minus && text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::string digits = negative ? "-" : "";
  digits.append(text);
  T value{};
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text) { return parse_number<std::uint64_t>(text, false); }
std::optional<std::int64_t> parse_signed(std::string_view text) { return parse_number<std::int64_t>(text, true); }

}  // namespace qm::decisions::maps
