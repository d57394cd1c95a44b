#include "decisions/small_parsers.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace qm::decisions {

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars takes a "-" but not a "+".
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<std::int64_t, std::int64_t>> parse_int_pair(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto first = parse_whole_number(text.substr(0, comma));
  const auto second = parse_whole_number(text.substr(comma + 1));
  if (!first || !second) return std::nullopt;
  return std::pair(*first, *second);
}

std::string_view strip_item_quotes(std::string_view item) {
  while (!item.empty() && (item.front() == '"' || item.front() == '\'')) item.remove_prefix(1);
  while (!item.empty() && (item.back() == '"' || item.back() == '\'')) item.remove_suffix(1);
  return item;
}

bool unquoted_item_differs(std::string_view item, std::string_view text) { return strip_item_quotes(item) != text; }

std::optional<std::string> entity_kind_of_registry_path(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 4 || parts[0] != "Registry") return std::nullopt;
  if (parts[3].size() < 3 || !parts[3].ends_with(".md")) return std::nullopt;
  for (std::string_view kind : {"people", "places", "events", "groups"})
    if (parts[2] == kind) return std::string(kind);
  return std::nullopt;
}

}  // namespace qm::decisions
