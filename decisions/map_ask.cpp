#include "decisions/map_ask.h"

#include <fmt/format.h>

#include "base/civil_days.h"
#include "base/text.h"

namespace qm::decisions {

std::optional<MapAsk> compose_map_ask(std::string_view slug, std::string_view ask,
                                      std::optional<std::string_view> about, std::int64_t now_unix) {
  std::string_view text = base::trim(ask);
  std::optional<std::string> about_name;
  // An about that is only blanks names nothing.
  if (about && !base::trim(*about).empty()) {
    about_name = std::string(base::trim(*about));
    const std::string prefix = "About " + *about_name + ":";
    if (text.starts_with(prefix)) text = base::trim(text.substr(prefix.size()));
  }
  if (text.empty()) return std::nullopt;
  const base::CivilTime t = base::civil_time_of(now_unix);
  MapAsk out;
  out.path = fmt::format("Notes/lurewell/maps/{}/asks/{}.md", slug, base::civil_time_text(t, base::kCompactLayout));
  out.text = fmt::format("---\nasked_at: {}Z\n", base::civil_time_text(t));
  if (about_name) {
    std::string quoted;
    for (char c : *about_name) {
      if (c == '"') quoted += '\\';
      quoted += c;
    }
    out.text += "about: \"" + quoted + "\"\n";
  }
  out.text += fmt::format("status: open\n---\n\n{}\n", text);
  out.chat = fmt::format("{}{}\n\n(Asked in the app; saved as {}. Mark it status: done when answered.)",
                         about_name ? "About " + *about_name + ": " : std::string(), text, out.path);
  return out;
}

}  // namespace qm::decisions
