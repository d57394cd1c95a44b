#include "core-lib/utils/frontmatter.h"

#include <optional>

namespace qm::utils {

namespace {

std::string_view drop_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Length of the opening line "---[ \t]*\r?\n" at the start, if there is one.
std::optional<std::size_t> opening_line(std::string_view text) {
  if (!text.starts_with("---")) return std::nullopt;
  std::size_t i = 3;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '\r') ++i;
  if (i < text.size() && text[i] == '\n') return i + 1;
  return std::nullopt;
}

// Length of "\r?\n---" at `at`.
std::size_t closing_break(std::string_view text, std::size_t at) {
  std::string_view rest = text.substr(at);
  if (rest.starts_with("\r\n---")) return 5;
  if (rest.starts_with("\n---")) return 4;
  return 0;
}

// Length of "\r?\n---[ \t]*\r?\n" at `at`.
std::size_t closing_line(std::string_view text, std::size_t at) {
  std::size_t i = closing_break(text, at);
  if (i == 0) return 0;
  i += at;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '\r') ++i;
  if (i < text.size() && text[i] == '\n') return i + 1 - at;
  return 0;
}

// The code point at `at` and its length in bytes (1 for a stray byte).
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  const char32_t lead = byte(0);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) {
    length = 1;
    return lead;
  }
  switch (length) {
    case 1: return lead;
    case 2: return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

Result<SplitNote> split_frontmatter(std::string_view note) {
  const std::string_view text = drop_bom(note);
  auto open = opening_line(text);
  if (!open) return fail(std::string(kNoFrontmatter));
  for (std::size_t at = *open; at < text.size(); ++at) {
    if (std::size_t close = closing_line(text, at)) {
      return SplitNote{std::string(text.substr(*open, at - *open)), std::string(text.substr(at + close))};
    }
  }
  return fail(std::string(kNoFrontmatter));
}

Result<std::string_view> find_frontmatter(std::string_view note) {
  const std::string_view text = drop_bom(note);
  auto open = opening_line(text);
  if (!open) return fail(std::string(kNoFrontmatter));
  for (std::size_t at = *open; at < text.size(); ++at) {
    if (closing_break(text, at)) return text.substr(*open, at - *open);
  }
  return fail(std::string(kNoFrontmatter));
}

std::string compose_markdown(std::string_view yaml, std::string_view body) {
  const std::string_view trimmed = trim_unicode_whitespace(body);
  std::string note;
  note.reserve(yaml.size() + trimmed.size() + 12);
  note += "---\n";
  note += yaml;
  note += "---\n";
  if (!trimmed.empty()) {
    note += '\n';
    note += trimmed;
    note += '\n';
  }
  return note;
}

Result<std::string> replace_frontmatter_text(std::string_view note, std::string_view yaml) {
  auto split = split_frontmatter(note);
  if (!split) return std::unexpected(split.error());
  return compose_markdown(yaml, split->body);
}

Result<std::string> rewrite_frontmatter_text(std::string_view note, std::string_view yaml,
                                             std::string_view note_path) {
  const std::size_t first = note.find("---");
  const std::size_t second = first == std::string_view::npos ? first : note.find("---", first + 3);
  if (second == std::string_view::npos) return fail("Invalid markdown format for " + std::string(note_path));
  std::string out;
  out.reserve(yaml.size() + note.size() - second + 4);
  out += "---\n";
  out += yaml;
  out += "---";
  out += note.substr(second + 3);
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 1;
    if (!is_white_space(decode(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 1;
    if (!is_white_space(decode(text, start, length)) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace qm::utils
