#include "base/text_collectors.h"

#include "base/text.h"
#include "base/unicode.h"

namespace qm::base {

std::string number_chars_only(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.') out += c;
  }
  return out;
}

std::string leading_word(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[end]);
    if (byte < 0x80) {
      const bool word =
          byte == '_' || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
      if (!word) break;
      ++end;
      continue;
    }
    const Utf8Char c = decode_utf8_at(text, end);
    if (c.bad || !(is_alphabetic(c.cp) || is_numeric(c.cp))) break;
    end += c.len;
  }
  return std::string(text.substr(0, end));
}

std::string latin1_to_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) append_utf8(out, static_cast<unsigned char>(b));
  return out;
}

}  // namespace qm::base
