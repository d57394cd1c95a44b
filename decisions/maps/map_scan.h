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

inline constexpr std::string_view kMiddleDot = "\xC2\xB7";             // ·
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

// `text` split at the middle dot into trimmed pieces; with `at_most` above
// zero, the last piece holds the rest, dots included.
std::vector<std::string_view> split_dots(std::string_view text, size_t at_most = 0);

// A front-matter list value: trimmed, leading "[" and trailing "]" stripped,
// cut at ",". Pieces are untrimmed.
std::vector<std::string_view> split_list(std::string_view value);

// Decimal whole numbers: an optional "+" (or "-" for the signed form), then
// digits only, within range.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<std::int64_t> parse_signed(std::string_view text);

}  // namespace qm::decisions::maps
