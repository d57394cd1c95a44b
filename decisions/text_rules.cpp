#include "decisions/text_rules.h"

#include "base/text.h"
#include "base/unicode.h"

namespace qm::decisions {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

namespace {

// A character that, joined to a word of the Latin alphabet, makes it another
// word: a Latin letter, a digit or "_" ("Macht", "iMac", "Macen", "Mac2").
// Letters of other scripts do not: Japanese and Korean write "Mac" straight
// against the kana or Hangul of the sentence ("このMacで", "Mac에서").
bool word_character(char32_t c) {
  if (c < 0x80) return c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const bool latin = (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF) ||
                     (c >= 0x2C60 && c <= 0x2C7F) || (c >= 0xA720 && c <= 0xA7FF) || (c >= 0xFF21 && c <= 0xFF5A);
  return latin && base::is_alphabetic(c);
}

}  // namespace

std::string replace_word(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t at = from.empty() ? std::string_view::npos : text.find(from); at != std::string_view::npos;
       at = text.find(from, at + 1)) {
    if (at < pos) continue;
    bool left = at == 0;
    if (!left) {
      size_t start = at - 1;
      while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
      const auto d = base::decode_utf8_at(text, start);
      left = d.bad || !word_character(d.cp);
    }
    const size_t end = at + from.size();
    bool right = end == text.size();
    if (!right) {
      const auto d = base::decode_utf8_at(text, end);
      right = d.bad || !word_character(d.cp);
    }
    if (!left || !right) continue;
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    const bool space = !d.bad && base::is_white_space(d.cp);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += d.len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  while (true) {
    const size_t at = text.find(separator, pos);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, at - pos));
    pos = at + 1;
  }
}

bool starts_with_white_space(std::string_view text) {
  if (text.empty()) return false;
  const auto d = base::decode_utf8_at(text, 0);
  return !d.bad && base::is_white_space(d.cp);
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

}  // namespace qm::decisions
