#include "core-lib/services/areas/areas_file.h"

#include <fmt/format.h>

#include "base/edition_in_force.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/vault/note_rewrites.h"
#include "decisions/slug_rules.h"

namespace qm::services {

namespace fs = std::filesystem;
using base::Edition;

namespace {

std::string_view trim_backticks(std::string_view text) {
  while (!text.empty() && text.front() == '`') text.remove_prefix(1);
  while (!text.empty() && text.back() == '`') text.remove_suffix(1);
  return text;
}

// Only what follows the front matter is read.
std::string_view after_frontmatter(std::string_view text) {
  if (!text.starts_with("---\n") && !text.starts_with("---\r\n")) return text;
  const auto close = text.find("\n---", 3);
  if (close == std::string_view::npos) return text;
  return text.substr(close + 4);
}

void apply_key_line(AreaEntry& area, std::string_view line) {
  while (line.starts_with("- ")) line.remove_prefix(2);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string key = base::ascii_lower(base::trim(line.substr(0, colon)));
  const std::string_view value = line.substr(colon + 1);
  if (key == "set") {
    area.set = decisions::slugify(trim_backticks(base::trim(value)));
  } else if (key == "runs") {
    area.runs = area_runs_word(value);
  } else if (key == "tabs") {
    area.tabs.clear();
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view piece = trim_backticks(base::trim(rest.substr(0, comma)));
      if (!piece.empty()) area.tabs.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
}

}  // namespace

AreaRuns area_runs_word(std::string_view word) {
  const std::string w = base::ascii_lower(base::trim(word));
  auto app = [](Edition e) { return AreaRuns{AreaRuns::Kind::app, e}; };
  if (w == "quillmoor") return app(Edition::Quillmoor);
  if (w == "tonewell" || w == "dezozodirud") return app(Edition::Tonewell);
  if (w == "fennick.ai" || w == "fennickai") return app(Edition::FennickAi);
  if (w == "pennyrook") return app(Edition::Pennyrook);
  if (w == "lurewell") return app(Edition::Lurewell);
  if (w == "tallyfern") return app(Edition::Tallyfern);
  if (w == "hearthly" || w == "here") return {AreaRuns::Kind::here};
  if (w == "wrenhaven" || w == "health") return {AreaRuns::Kind::health};
  return {};
}

std::vector<AreaEntry> parse_areas(std::string_view text) {
  std::vector<AreaEntry> areas;
  std::string_view rest = after_frontmatter(text);
  for (;;) {
    const auto nl = rest.find('\n');
    const std::string_view line = base::trim(rest.substr(0, nl));
    if (line.size() > 2 && line.starts_with("## ")) {
      AreaEntry area;
      area.name = std::string(base::trim(line.substr(3)));
      area.slug = decisions::slugify(area.name);
      areas.push_back(std::move(area));
    } else if (!areas.empty()) {
      apply_key_line(areas.back(), line);
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return areas;
}

std::vector<AreaEntry> read_areas(const fs::path& vault, Edition edition) {
  auto text = qm::vault::read_note_text(areas_file_path(vault, edition));
  if (!text) return {};
  return parse_areas(*text);
}

std::string areas_file_vault_path(Edition edition) {
  return fmt::format("Notes/{}/areas.md", base::edition_folder_word(edition));
}

fs::path areas_file_path(const fs::path& vault, Edition edition) {
  return vault / "Notes" / std::string(base::edition_folder_word(edition)) / "areas.md";
}

}  // namespace qm::services
