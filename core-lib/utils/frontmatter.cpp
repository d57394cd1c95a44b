#include "core-lib/utils/frontmatter.h"

#include <optional>

#include "core-lib/utils/text.h"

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
  const std::string_view trimmed = trim(body);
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

}  // namespace qm::utils
