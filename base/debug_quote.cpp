#include "base/debug_quote.h"

#include <fmt/core.h>

#include <cstdint>

#include "base/text.h"
#include "base/unicode.h"

namespace qm::base {

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // A combining mark shows as part of the character before it; with nothing
  // printed before it to hold it, it is written as its code point.
  bool after_printed = false;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      after_printed = true;
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\n':
          out += "\\n";
          after_printed = false;
          break;
        case '\r':
          out += "\\r";
          after_printed = false;
          break;
        case '\t':
          out += "\\t";
          after_printed = false;
          break;
        case '\0':
          out += "\\0";
          after_printed = false;
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
            after_printed = false;
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const Utf8Char decoded = decode_utf8_at(text, i);
    if (decoded.bad) {  // not UTF-8: the byte as it is
      out.push_back(static_cast<char>(c));
      after_printed = true;
      ++i;
      continue;
    }
    const char32_t code = decoded.cp;
    const std::size_t length = decoded.len;
    if (!is_printable(code) || (!after_printed && is_grapheme_extend(code))) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
      after_printed = false;
    } else {
      out.append(text.substr(i, length));
      after_printed = true;
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

}  // namespace qm::base
