#include "desktop-app/money/money_records.h"

#include <algorithm>

#include "base/text.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/card_texts.h"

namespace qm::desktop {

namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim(text)); }

bool is_marker_line(std::string_view line) { return base::trim(line) == "---"; }

}  // namespace

std::optional<std::string> money_frontmatter_field(std::string_view text, std::string_view key) {
  const auto lines = decisions::split_lines(text);
  if (lines.empty() || !is_marker_line(lines[0])) return std::nullopt;
  std::optional<std::string> found;
  for (std::size_t i = 1; i < lines.size() && !is_marker_line(lines[i]); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || base::trim(line.substr(0, colon)) != key || key.empty()) continue;
    std::string_view value = base::trim(line.substr(colon + 1));
    value = base::trim(value.substr(0, value.find("  #")));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    found = std::string(value);
  }
  return found;
}

std::vector<NoteSection> note_sections(std::string_view text) {
  std::vector<NoteSection> sections;
  std::string title;
  bool titled = false;
  std::vector<std::string_view> lines;
  const auto close = [&] {
    std::string body;
    bool first = true;
    for (std::string_view line : lines) {
      if (!titled && line.starts_with("# ")) continue;
      if (!first) body += '\n';
      body += line;
      first = false;
    }
    body = trimmed(body);
    if (titled || !body.empty()) sections.push_back({title, std::move(body)});
  };
  for (std::string_view line : decisions::split_lines(text)) {
    if (line.starts_with("## ")) {
      close();
      title = trimmed(line.substr(3));
      titled = true;
      lines.clear();
    } else {
      lines.push_back(line);
    }
  }
  close();
  return sections;
}

MoneyNote read_money_note(std::string_view text) {
  const std::string body = note_body(text);
  MoneyNote note;
  for (std::string_view line : decisions::split_lines(body)) {
    if (line.starts_with("# ")) {
      note.title = trimmed(line.substr(2));
      break;
    }
  }
  note.sections = note_sections(body);
  auto tables = decisions::markdown_tables(body);
  if (!tables.empty()) note.table = std::move(tables.front());
  return note;
}

std::string table_cell(const std::vector<std::string>& row, std::optional<std::size_t> column) {
  return column && *column < row.size() ? row[*column] : std::string();
}

}  // namespace qm::desktop
