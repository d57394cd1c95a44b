#include "decisions/map_ask.h"

#include <fmt/format.h>

#include "core-lib/utils/civil_days.h"
#include "core-lib/utils/text.h"

namespace qm::decisions {

namespace {

struct Utc {
  utils::CivilDay day;
  std::int64_t h, m, s;
};

Utc utc(std::int64_t unix) {
  std::int64_t days = unix / 86400;
  std::int64_t rest = unix % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  return {utils::civil_from_days(days), rest / 3600, rest / 60 % 60, rest % 60};
}

}  // namespace

std::optional<MapAsk> compose_map_ask(std::string_view slug, std::string_view ask, std::optional<std::string_view> about,
                                      std::int64_t now_unix) {
  std::string_view text = utils::trim(ask);
  std::optional<std::string> about_name;
  if (about) {
    about_name = std::string(utils::trim(*about));
    const std::string prefix = "About " + *about_name + ":";
    if (text.starts_with(prefix)) text = utils::trim(text.substr(prefix.size()));
  }
  if (text.empty()) return std::nullopt;
  const Utc t = utc(now_unix);
  MapAsk out;
  out.path = fmt::format("Notes/lurewell/maps/{}/asks/{:04}{:02}{:02}-{:02}{:02}{:02}.md", slug, t.day.year, t.day.month,
                         t.day.day, t.h, t.m, t.s);
  out.text = fmt::format("---\nasked_at: {:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z\n", t.day.year, t.day.month, t.day.day, t.h,
                         t.m, t.s);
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
