// Small text helpers: UTF-8 checks and lossy decoding, Unicode white-space
// trims, trailing-punctuation trims, and the narrative notes of the home screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::base {

// One code point of UTF-8 text and its length in bytes; `bad` marks an
// ill-formed sequence (read as U+FFFD) whose maximal subpart is `len` bytes.
struct Utf8Char {
  char32_t cp = 0;
  size_t len = 1;
  bool bad = false;
};

// The code point that starts at byte `i` of `s` (i < s.size()).
Utf8Char decode_utf8_at(std::string_view s, size_t i);

// Appends the UTF-8 form of the code point `cp`.
void append_utf8(std::string& out, char32_t cp);

// The number of code points of `text` (an ill-formed subpart counts as one).
size_t utf8_length(std::string_view text);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The failure of a read that expected UTF-8 text and found other bytes.
inline constexpr std::string_view kInvalidUtf8Stream = "stream did not contain valid UTF-8";
// The byte offset of the first ill-formed sequence; none when well-formed.
std::optional<std::size_t> invalid_utf8_at(std::string_view bytes);
// " at line L column C" for the byte at `offset` of `text`: lines broken as
// YAML breaks them (LF, CR LF, CR, NEL, LS, PS), columns counted in bytes.
std::string line_column_suffix(std::string_view text, std::size_t offset);

// `bytes` as UTF-8 with every ill-formed sequence (each maximal ill-formed
// subpart, as the Unicode standard recommends) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path as displayed text (bad UTF-8 shown as U+FFFD).
std::string display_path(const std::filesystem::path& path);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

namespace detail {
// The trims past the first byte that is not ASCII, where a character's code
// point must be decoded to be judged.
std::string_view trim_start_decoding(std::string_view text);
std::string_view trim_end_decoding(std::string_view text);
// The white space of ASCII: tab, line feed, line and form feeds, carriage
// return, space.
constexpr bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }
}  // namespace detail

// `text` without Unicode white space at the start, the end, or both ends.
// Inline and byte by byte while the bytes are ASCII: most texts trimmed are
// front matter values, trimmed by the thousand when cards are read.
inline std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return detail::trim_start_decoding(text.substr(i));
    if (!detail::is_ascii_white_space(b)) break;
  }
  return text.substr(i);
}
inline std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  for (; end > 0; --end) {
    const auto b = static_cast<unsigned char>(text[end - 1]);
    if (b >= 0x80) return detail::trim_end_decoding(text.substr(0, end));
    if (!detail::is_ascii_white_space(b)) break;
  }
  return text.substr(0, end);
}
inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// `text` without its trailing run of , . ; : ! ? (white space stops the run).
std::string_view trim_trailing_punctuation(std::string_view text);

// `text` without its trailing run of white space and , . ; : and U+00B7.
std::string_view trim_trailing_space_and_punctuation(std::string_view text);

// The first `n` characters (UTF-8 code points) of `text`; all of it when shorter.
std::string_view utf8_prefix(std::string_view text, std::size_t n);

}  // namespace qm::base

namespace qm::base {

// `text` with every "{{APP_CLI}}" replaced by `program`, left to right
// without overlap (skill texts name the daemon's program this way).
std::string fill_app_cli_placeholder(std::string_view text, std::string_view program);

// `text` as one word of a POSIX shell line, whatever it holds: in single
// quotes, each single quote written as '\'' ("it's" gives 'it'\''s').
std::string shell_single_quoted(std::string_view text);

// A decimal signed 64-bit integer: optional sign, at least one digit, and
// nothing else; none where it does not fit.
std::optional<std::int64_t> parse_decimal_integer(std::string_view text);

}  // namespace qm::base
