// The one line, list and pair scanner of the map record readers: lines of a
// text, list items, the cited "… — source: …" split, middle-dot fields and
// whole numbers as the map files write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions::maps {

inline constexpr std::string_view kMiddleDot = "\xC2\xB7";               // ·
inline constexpr std::string_view kSourceMark = "\xE2\x80\x94 source:";  // — source:

// The lines of `text` cut at "\n", each without one "\r" before its break;
// a text ending in a line break has no empty last line.
std::vector<std::string_view> scan_lines(std::string_view text);

// The trimmed rest of a list line that, trimmed, starts with `marker`
// ("- " or "* "); absent for any other line.
std::optional<std::string_view> list_item(std::string_view line, std::string_view marker);

enum class CiteSearch { First, Last };
struct Cited {
  std::string_view head;      // before the separator, untrimmed
  std::string_view citation;  // after it
};
// A fact split at its "— source:" separator (the first or last one); with
// `allow_double_hyphen`, "-- source:" serves when no em-dash form is there.
std::optional<Cited> split_cited(std::string_view text, CiteSearch where, bool allow_double_hyphen = false);

// The fields of a line cut at `separator`, each trimmed; with `limit` n,
// only the first n - 1 separators cut, so the last field keeps the rest.
// With `drop_empty`, fields empty after trimming are left out.
std::vector<std::string_view> split_line_fields(std::string_view text, std::string_view separator,
                                                std::optional<size_t> limit = std::nullopt, bool drop_empty = false);
// Fields cut at the middle dot.
inline std::vector<std::string_view> split_dots(std::string_view text, std::optional<size_t> limit = std::nullopt,
                                                bool drop_empty = false) {
  return split_line_fields(text, kMiddleDot, limit, drop_empty);
}

// The lower-cased keys of a comma-separated list of "key: value" items; an
// item without ":" gives none, one starting with ":" the empty key.
std::vector<std::string> list_item_keys(std::string_view text);

// A double-quoted scalar without its quotes, its escapes resolved (\n, \t,
// \" and \\; a backslash before anything else stays with it); any other
// text as it stands, single quotes included.
std::string unquote_scalar(std::string_view text);

// The items of an inline list value: trimmed, every leading "[" and trailing
// "]" stripped, cut at ",", each trimmed and unquoted, empty items dropped.
std::vector<std::string> list_field_items(std::string_view value);

// Each text between backticks.
std::vector<std::string> backtick_each(const std::vector<std::string>& texts);

// Decimal whole numbers: an optional "+" (or "-" for the signed form), then
// digits only, within range.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<std::int64_t> parse_signed(std::string_view text);

}  // namespace qm::decisions::maps
