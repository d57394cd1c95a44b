#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qm::base {
namespace {

// The code point that ends at `end`, found by stepping back over at most
// three continuation bytes; an ill-formed tail counts as one byte.
Utf8Char decode_before(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Utf8Char d = decode_utf8_at(s, start);
  if (d.bad || start + d.len != end) return {0xFFFD, 1, true};
  return d;
}

template <class Pred>
std::string_view trim_end_while(std::string_view text, Pred drop) {
  size_t end = text.size();
  while (end > 0) {
    // Most texts end in ASCII: its byte is its code point.
    if (const auto last = static_cast<unsigned char>(text[end - 1]); last < 0x80) {
      if (!drop(last)) break;
      --end;
      continue;
    }
    Utf8Char d = decode_before(text, end);
    if (d.bad || !drop(d.cp)) break;
    end -= d.len;
  }
  return text.substr(0, end);
}

}  // namespace

Utf8Char decode_utf8_at(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, false};
  size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1, true};
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {0xFFFD, k, true};
    unsigned char b = byte(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return {0xFFFD, k, true};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, k, false};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) i += decode_utf8_at(text, i).len;
  return n;
}

bool is_valid_utf8(std::string_view bytes) { return !invalid_utf8_at(bytes); }

std::optional<std::size_t> invalid_utf8_at(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, most of a note's text, eight bytes at a time.
    std::uint64_t word = 0;
    while (i + sizeof word <= bytes.size() && (std::memcpy(&word, bytes.data() + i, sizeof word), true) &&
           (word & 0x8080808080808080ULL) == 0) {
      i += sizeof word;
    }
    if (i == bytes.size()) break;
    Utf8Char d = decode_utf8_at(bytes, i);
    if (d.bad) return i;
    i += d.len;
  }
  return std::nullopt;
}

std::string line_column_suffix(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset;) {
    std::size_t width = 0;
    if (text[i] == '\r') {
      width = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    } else if (text[i] == '\n') {
      width = 1;
    } else if (text.substr(i, 2) == "\xC2\x85") {
      width = 2;
    } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      width = 3;
    }
    if (width == 0) {
      ++i;
      continue;
    }
    i += width;
    if (i > offset) break;
    ++line;
    line_start = i;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    Utf8Char d = decode_utf8_at(bytes, i);
    if (d.bad) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace detail {

std::string_view trim_start_decoding(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (const auto first = static_cast<unsigned char>(text[i]); first < 0x80) {
      if (!is_ascii_white_space(first)) break;
      ++i;
      continue;
    }
    Utf8Char d = decode_utf8_at(text, i);
    if (d.bad || !is_white_space(d.cp)) break;
    i += d.len;
  }
  return text.substr(i);
}

std::string_view trim_end_decoding(std::string_view text) { return trim_end_while(text, is_white_space); }

}  // namespace detail

std::string_view trim_trailing_punctuation(std::string_view text) {
  return trim_end_while(
      text, [](char32_t c) { return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?'; });
}

std::string_view trim_trailing_space_and_punctuation(std::string_view text) {
  return trim_end_while(
      text, [](char32_t c) { return is_white_space(c) || c == ',' || c == '.' || c == ';' || c == ':' || c == 0xB7; });
}

std::string_view utf8_prefix(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace qm::base

namespace qm::base {

std::string fill_app_cli_placeholder(std::string_view text, std::string_view program) {
  constexpr std::string_view kPlaceholder = "{{APP_CLI}}";
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(kPlaceholder, pos)) != std::string_view::npos;
       pos = hit + kPlaceholder.size()) {
    out.append(text.substr(pos, hit - pos)).append(program);
  }
  out.append(text.substr(pos));
  return out;
}

std::string shell_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::optional<std::int64_t> parse_decimal_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                 : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative) return v == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

}  // namespace qm::base
