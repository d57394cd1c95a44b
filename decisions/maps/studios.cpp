#include "decisions/maps/studios.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "decisions/json_members.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

namespace {

struct StudioFiles {
  std::optional<std::string> charter;
  std::optional<std::string> reply;
  std::map<std::string, std::string> queue;  // file name -> text
};

std::string without_carriage_returns(std::string_view text) { return replace_all(std::string(text), "\r\n", "\n"); }

// The first "# " heading of the text, trimmed; none without one.
std::optional<std::string> note_title(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    if (line.size() > 1 && line.starts_with("# ")) return std::string(base::trim(line.substr(2)));
  }
  return std::nullopt;
}

// What follows the front matter: everything after the "\n---" that closes it.
std::string_view note_body(std::string_view text) {
  if (!text.starts_with("---\n")) return text;
  const std::size_t close = text.find("\n---", 3);
  return close == std::string_view::npos ? text : text.substr(close + 4);
}

bool is_text_line(std::string_view trimmed) { return !trimmed.empty() && !trimmed.starts_with('#'); }

std::string first_paragraph(std::string_view body) {
  std::vector<std::string> collected;
  for (std::string_view line : split_lines(body)) {
    const std::string_view t = base::trim(line);
    if (is_text_line(t)) {
      collected.emplace_back(t);
    } else if (!collected.empty()) {
      break;
    }
  }
  return join(collected, " ");
}

std::optional<StudioReply> studio_reply(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto at = front_matter_value(*text, "at");
  if (!at) return std::nullopt;
  // Held here: the lines are views into it.
  const std::string plain = without_carriage_returns(*text);
  for (std::string_view line : split_lines(note_body(plain))) {
    const std::string_view t = base::trim(line);
    if (is_text_line(t)) return StudioReply{std::move(*at), std::string(t), front_matter_value(*text, "card")};
  }
  return std::nullopt;
}

Studio read_studio(const std::string& key, const StudioFiles& files) {
  Studio s;
  s.key = key;
  const std::string charter = without_carriage_returns(*files.charter);
  s.name = note_title(charter).value_or(key);
  s.summary = first_paragraph(note_body(charter));
  s.path = "Notes/lurewell/studios/" + key;
  s.reply = studio_reply(files.reply);
  for (const auto& [name, text] : files.queue) {
    if (name.size() <= 2 || !name.ends_with(".md")) continue;
    std::string status = front_matter_value(text, "status").value_or("open");
    if (status == "done") {
      ++s.done;
      continue;
    }
    if (status == "working")
      ++s.working;
    else if (status == "blocked")
      ++s.blocked;
    else
      ++s.open;
    s.cards.push_back(QueueCard{"queue/" + name, note_title(without_carriage_returns(text)).value_or(name),
                                std::move(status), front_matter_value(text, "map"),
                                front_matter_value(text, "period")});
  }
  return s;
}

bool is_strategy_key(std::string_view key) { return base::trim(key) == "strategy"; }

}  // namespace

std::optional<std::string> front_matter_value(std::string_view note, std::string_view key) {
  const std::string text = without_carriage_returns(note);
  if (!text.starts_with("---\n")) return std::nullopt;
  const std::size_t close = text.find("\n---", 3);
  if (close == std::string::npos) return std::nullopt;
  for (std::string_view line : split_lines(std::string_view(text).substr(4, close > 4 ? close - 4 : 0))) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || base::trim(line.substr(0, colon)) != key) continue;
    std::string_view value = base::trim(line.substr(colon + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::vector<Studio> read_studios(const VaultFileSet& files, std::string_view folder) {
  std::string prefix(folder);
  while (prefix.ends_with('/')) prefix.pop_back();
  prefix += '/';
  std::map<std::string, StudioFiles> found;
  for (const auto& [raw_path, text] : files) {
    std::string path = raw_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.starts_with(prefix)) continue;
    const std::vector<std::string_view> parts = split_on(std::string_view(path).substr(prefix.size()), '/');
    if (parts.size() == 3 && parts[1] == "queue") {
      found[std::string(parts[0])].queue[std::string(parts[2])] = text;
    } else if (parts.size() == 2 && parts[1] == "CHARTER.md") {
      found[std::string(parts[0])].charter = text;
    } else if (parts.size() == 2 && parts[1] == "last-reply.md") {
      found[std::string(parts[0])].reply = text;
    }
  }
  std::vector<Studio> studios;
  for (const auto& [key, studio_files] : found) {
    if (studio_files.charter) studios.push_back(read_studio(key, studio_files));
  }
  return studios;
}

std::vector<std::string> working_studios(const json::Value& sessions_reply) {
  std::vector<std::string> out;
  const json::Array* parsed = array_of(&sessions_reply, "parsed");
  if (!parsed) return out;
  for (const json::Value& e : *parsed) {
    if (string_of(member(&e, "cadence")) != "studio") continue;
    if (auto map = string_of(member(&e, "map"))) out.push_back(std::move(*map));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const MapEntry* find_map(const std::optional<std::string>& slug, const std::vector<MapEntry>& maps) {
  if (!slug) return nullptr;
  const std::string_view wanted = base::trim(*slug);
  if (wanted.empty()) return nullptr;
  for (const MapEntry& m : maps) {
    if (m.first == wanted) return &m;
  }
  return nullptr;
}

StudioLane new_lane(const std::vector<Studio>& studios, const std::vector<std::string>& working, std::string_view key,
                    std::string_view title, std::string_view summary, std::uint64_t queue_count,
                    std::uint64_t blocked_count) {
  StudioLane lane;
  lane.key = lane.name = std::string(key);
  lane.title = lane.label = std::string(title);
  lane.summary = std::string(summary);
  for (const Studio& s : studios) {
    if (s.key == key && s.reply) {
      lane.reply = s.reply->text;
      lane.reply_at = s.reply->at;
      break;
    }
  }
  lane.queue_count = queue_count;
  lane.blocked_count = blocked_count;
  lane.working = std::find(working.begin(), working.end(), key) != working.end();
  lane.strategy = is_strategy_key(key);
  return lane;
}

std::vector<StudioLane> lay_studio_lanes(const std::vector<Studio>& studios, const std::vector<LaneCard>& cards,
                                         const std::vector<std::string>& working, const std::vector<MapEntry>& maps) {
  std::vector<StudioLane> lanes;
  for (const Studio& s : studios) {
    lanes.push_back(new_lane(studios, working, s.key, s.name, s.summary, s.open + s.working, s.blocked));
  }
  for (const LaneCard& card : cards) {
    if (!card.studio || base::trim(*card.studio).empty()) continue;
    const std::string studio(base::trim(*card.studio));
    const MapEntry* map = studio == "strategy" ? nullptr : find_map(card.books, maps);
    const std::string key = map ? studio + "/" + map->first : studio;
    auto lane = std::find_if(lanes.begin(), lanes.end(), [&](const StudioLane& l) { return l.key == key; });
    if (lane == lanes.end()) {
      const auto own = std::find_if(lanes.begin(), lanes.end(),
                                    [&](const StudioLane& l) { return !l.map_slug && l.name == studio; });
      StudioLane added = own != lanes.end() ? *own : new_lane(studios, working, studio, studio, "", 0, 0);
      added.cards.clear();
      added.key = key;
      if (map) {
        added.map_slug = map->first;
        added.map_name = map->second;
        const std::string_view map_name = base::trim(map->second);
        added.label = map_name.empty() ? added.title : added.title + " \u00b7 " + std::string(map_name);
      }
      lanes.push_back(std::move(added));
      lane = lanes.end() - 1;
    }
    lane->cards.emplace_back(card.slug, card.question);
  }
  std::vector<std::string> on_maps;
  for (const StudioLane& l : lanes) {
    if (l.map_slug) on_maps.push_back(l.name);
  }
  std::erase_if(lanes, [&](const StudioLane& l) {
    return !l.strategy && !l.map_slug && l.cards.empty() &&
           std::find(on_maps.begin(), on_maps.end(), l.name) != on_maps.end();
  });
  for (StudioLane& l : lanes) l.quiet = l.cards.empty();
  std::stable_sort(lanes.begin(), lanes.end(), [](const StudioLane& a, const StudioLane& b) {
    auto rank = [](const StudioLane& l) {
      return std::tuple(!l.strategy, l.cards.empty(), !l.working, std::string_view(l.title), l.map_name.has_value(),
                        std::string_view(l.map_name ? *l.map_name : std::string_view()));
    };
    return rank(a) < rank(b);
  });
  return lanes;
}

}  // namespace qm::decisions::maps
