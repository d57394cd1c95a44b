#include "core-lib/services/note_fields.h"

#include "base/text.h"

namespace qm::services {

namespace {

template <class F>
void for_each_line(std::string_view text, F&& f) {
  for (;;) {
    const auto nl = text.find('\n');
    if (!f(text.substr(0, nl))) return;
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::optional<std::string> note_frontmatter_value(std::string_view text, std::string_view key) {
  if (!text.starts_with("---\n")) return std::nullopt;
  std::string_view rest = text.substr(4);
  const auto close = rest.find("\n---");
  // A front matter that closes on its very first line is empty.
  const std::string_view block = rest.starts_with("---") ? std::string_view() : rest.substr(0, close);
  std::optional<std::string> found;
  for_each_line(block, [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || base::trim(line.substr(0, colon)) != key) return true;
    std::string_view value = base::trim(line.substr(colon + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    if (value.empty()) return true;
    found = std::string(value);
    return false;
  });
  return found;
}

std::string_view note_body_after_frontmatter(std::string_view text) {
  if (!text.starts_with("---\n")) return text;
  const auto close = text.find("\n---", 3);
  if (close == std::string_view::npos) return text;
  return text.substr(close + 4);
}

std::optional<std::string> note_heading_title(std::string_view text) {
  std::optional<std::string> title;
  for_each_line(note_body_after_frontmatter(text), [&](std::string_view line) {
    if (!line.starts_with("# ")) return true;
    title = std::string(base::trim(line.substr(2)));
    return false;
  });
  return title;
}

std::string note_first_paragraph(std::string_view text) {
  std::string out;
  bool started = false;
  for_each_line(note_body_after_frontmatter(text), [&](std::string_view raw) {
    const std::string_view line = base::trim(raw);
    if (line.empty() || line.starts_with('#')) return !started;
    started = true;
    if (!out.empty()) out += ' ';
    out += line;
    return true;
  });
  return out;
}

}  // namespace qm::services
