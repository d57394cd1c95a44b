#include "core-lib/services/studios/studio_briefs.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core-lib/services/studios/studios.h"
#include "base/edition.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/text_rules.h"

namespace qm::services {

namespace fs = std::filesystem;

std::string studio_brief_title(std::string_view message) {
  std::string_view first;
  for (std::string_view line : decisions::split_lines(message)) {
    if (!base::trim(line).empty()) {
      first = base::trim(line);
      break;
    }
  }
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < first.size()) {
    while (i < first.size() && (first[i] == ' ' || first[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < first.size() && first[i] != ' ' && first[i] != '\t') ++i;
    if (i > start) words.push_back(first.substr(start, i - start));
  }
  std::string title;
  for (std::size_t w = 0; w < words.size() && w < 8; ++w) title += (w ? " " : "") + std::string(words[w]);
  while (!title.empty() && std::string_view(",.;:!?").find(title.back()) != std::string_view::npos) title.pop_back();
  if (words.size() > 8) title += "\u2026";
  return title;
}

Result<std::string> write_studio_message_brief(const fs::path& vault, std::string_view studio, std::string_view message,
                                               const std::optional<std::string>& map, std::string_view from,
                                               std::string_view date) {
  const std::string_view text = base::trim(message);
  if (text.empty()) return fail(std::string("An empty message"));
  std::string body = fmt::format("**The person, {}, from the {}, sent to this studio directly:**\n\n", date, from);
  for (std::string_view line : decisions::split_lines(text)) body += fmt::format("> {}\n", line);
  body +=
      "\nTheir own words, not a round's brief: work out with them what they want before making anything big, and "
      "answer on one card.";
  return write_studio_brief(vault,
                            {.studio = std::string(studio),
                             .title = studio_brief_title(text),
                             .brief = body,
                             .from = fmt::format("the person, from the {}", from),
                             .map = map},
                            date);
}

}  // namespace qm::services
