#include "decisions/maps/map_scan.h"

#include <charconv>

#include "base/text.h"
#include "base/unicode.h"

namespace qm::decisions::maps {

using base::trim;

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
  auto find = [&](std::string_view mark) { return where == CiteSearch::First ? text.find(mark) : text.rfind(mark); };
  std::string_view mark = kSourceMark;
  size_t at = find(mark);
  if (at == std::string_view::npos && allow_double_hyphen) {
    mark = "-- source:";
    at = find(mark);
  }
  if (at == std::string_view::npos) return std::nullopt;
  return Cited{text.substr(0, at), text.substr(at + mark.size())};
}

std::vector<std::string_view> split_line_fields(std::string_view text, std::string_view separator,
                                                std::optional<size_t> limit, bool drop_empty) {
  std::vector<std::string_view> cut;
  size_t start = 0;
  while (true) {
    const bool last = limit && cut.size() + 1 >= *limit;
    const size_t at = last ? std::string_view::npos : text.find(separator, start);
    cut.push_back(trim(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  if (drop_empty) std::erase_if(cut, [](std::string_view f) { return f.empty(); });
  return cut;
}

std::vector<std::string> list_item_keys(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : split_line_fields(text, ",")) {
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos) out.push_back(base::unicode_lower(trim(piece.substr(0, colon))));
  }
  return out;
}

std::string unquote_scalar(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      out.push_back(inner[i]);
      continue;
    }
    const char next = inner[++i];
    if (next == 'n')
      out.push_back('\n');
    else if (next == 't')
      out.push_back('\t');
    else if (next == '"' || next == '\\')
      out.push_back(next);
    else {
      out.push_back('\\');
      out.push_back(next);
    }
  }
  return out;
}

std::vector<std::string> list_field_items(std::string_view value) {
  std::string_view v = trim(value);
  while (v.starts_with('[')) v.remove_prefix(1);
  while (v.ends_with(']')) v.remove_suffix(1);
  std::vector<std::string> out;
  for (std::string_view piece : split_line_fields(v, ",")) {
    std::string item = unquote_scalar(piece);
    if (!item.empty()) out.push_back(std::move(item));
  }
  return out;
}

std::vector<std::string> backtick_each(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back("`" + t + "`");
  return out;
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
