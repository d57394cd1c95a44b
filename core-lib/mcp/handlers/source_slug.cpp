#include "core-lib/mcp/handlers/source_slug.h"

#include <array>
#include <optional>

namespace qm::mcp::handlers {
namespace {

// Latin-1 letters from U+00C0, lower-cased and without accents; "" for the
// two signs among them.
constexpr std::array<std::string_view, 64> kLatin1 = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   //
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  //
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   //
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

// Latin Extended-A, U+0100 to U+017F.
constexpr std::array<std::string_view, 128> kLatinA = {
    "a", "a", "a", "a", "a", "a", "c", "c", "c",  "c",  "c", "c", "c", "c", "d", "d",   //
    "d", "d", "e", "e", "e", "e", "e", "e", "e",  "e",  "e", "e", "g", "g", "g", "g",   //
    "g", "g", "g", "g", "h", "h", "h", "h", "i",  "i",  "i", "i", "i", "i", "i", "i",   //
    "i", "i", "ij", "ij", "j", "j", "k", "k", "q", "l", "l", "l", "l", "l", "l", "l",   //
    "l", "l", "l", "n", "n", "n", "n", "n", "n",  "n",  "n", "n", "o", "o", "o", "o",   //
    "o", "o", "oe", "oe", "r", "r", "r", "r", "r", "r", "s", "s", "s", "s", "s", "s",   //
    "s", "s", "t", "t", "t", "t", "t", "t", "u",  "u",  "u", "u", "u", "u", "u", "u",   //
    "u", "u", "u", "u", "w", "w", "y", "y", "y",  "z",  "z", "z", "z", "z", "z", "s"};

// The next code point of UTF-8 text; none for a byte that starts no
// well-formed sequence (it is skipped alone).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
  if (more < 0 || b >= 0xF5) return std::nullopt;
  char32_t c = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return c;
}

std::string_view transliterated(char32_t c) {
  if (c >= 0xC0 && c < 0x100) return kLatin1[c - 0xC0];
  if (c >= 0x100 && c < 0x180) return kLatinA[c - 0x100];
  return {};
}

}  // namespace

std::string source_slug(std::string_view text) {
  std::string out;
  bool after_hyphen = true;
  auto put = [&](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
      after_hyphen = false;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      after_hyphen = false;
    } else if (!after_hyphen) {
      out += '-';
      after_hyphen = true;
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = next_code_point(text, i);
    if (c && *c < 0x80) {
      put(static_cast<char>(*c));
      continue;
    }
    const std::string_view ascii = c ? transliterated(*c) : std::string_view{};
    if (ascii.empty()) put(' ');
    for (char a : ascii) put(a);
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

bool is_safe_folder_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!word(name.front())) return false;
  for (char c : name)
    if (!word(c) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace qm::mcp::handlers
