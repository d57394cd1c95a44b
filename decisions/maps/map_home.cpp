#include "decisions/maps/map_home.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "base/bounded_read.h"
#include "base/text.h"
#include "core/models/daemon_routes.h"
#include "decisions/json_members.h"
#include "decisions/language.h"
#include "decisions/maps/round_status.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

namespace {

constexpr std::string_view kWorkOnWords =
    "Work through what is mine to do on this map: do the parts you can do yourself, and ask me about each one only "
    "I can do, one card at a time.";

// The value of `key` in an ask note's front matter: the first line of it
// that starts with "<key>:", the rest trimmed; a double-quoted value loses
// its quotes and its escaped quotes. An empty value is none.
std::optional<std::string> ask_field(const std::vector<std::string_view>& lines, std::string_view key) {
  if (lines.empty() || base::trim(lines[0]) != "---") return std::nullopt;
  for (std::size_t i = 1; i < lines.size() && base::trim(lines[i]) != "---"; ++i) {
    const std::string_view line = lines[i];
    if (!line.starts_with(key) || line.substr(key.size()).substr(0, 1) != ":") continue;
    std::string value(base::trim(line.substr(key.size() + 1)));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = replace_all(value.substr(1, value.size() - 2), "\\\"", "\"");
    }
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string ask_question(const std::vector<std::string_view>& lines) {
  std::size_t from = 0;
  if (lines.size() >= 2 && base::trim(lines[0]) == "---") {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (base::trim(lines[i]) == "---") {
        from = i + 1;
        break;
      }
    }
  }
  std::vector<std::string> body;
  for (std::size_t i = from; i < lines.size() && !lines[i].starts_with("## Answer"); ++i) body.emplace_back(lines[i]);
  return std::string(base::trim(join(body, "\n")));
}

}  // namespace

std::optional<VaultFileSet> read_growth_file_set(const std::filesystem::path& vault) {
  namespace fs = std::filesystem;
  const fs::path root = vault / "Notes" / "lurewell";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::nullopt;
  VaultFileSet files;
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      // A link could lead out of the vault: neither folders nor notes are
      // followed through one.
      const fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        folders.push_back(it->path());
        continue;
      }
      if (!fs::is_regular_file(status) || it->path().extension() != ".md") continue;
      auto text = base::read_bounded(it->path(), base::FileKind::note);
      if (!text || !base::is_valid_utf8(*text)) continue;
      files.emplace("Notes/lurewell/" + it->path().lexically_relative(root).generic_string(), std::move(*text));
    }
  }
  return files;
}

std::optional<json::Value> fetch_session_list(const DaemonGet& get_from_daemon) {
  const std::optional<std::string> body = get_from_daemon(models::routes::kDreamerSessionsView.path);
  if (!body) return std::nullopt;
  auto reply = json::parse(*body);
  if (!reply || !reply->is_object()) return std::nullopt;
  const json::Value* ok = reply->find("ok");
  if (!ok || !ok->is_bool() || !ok->as_bool()) return std::nullopt;
  return std::move(*reply);
}

std::optional<MapAsk> latest_map_ask(const VaultFileSet& files, std::string_view slug) {
  const std::string folder = fmt::format("Notes/lurewell/maps/{}/asks/", slug);
  const std::pair<const std::string, std::string>* latest = nullptr;
  for (auto it = files.lower_bound(folder); it != files.end() && it->first.starts_with(folder); ++it) {
    const std::string_view name = std::string_view(it->first).substr(folder.size());
    if (name.ends_with(".md") && name.find('/') == std::string_view::npos) latest = &*it;
  }
  if (!latest) return std::nullopt;
  const std::vector<std::string_view> lines = split_on(latest->second, '\n');
  MapAsk ask;
  ask.path = latest->first;
  if (const auto at = ask_field(lines, "asked_at")) ask.asked_at = parse_utc_stamp(*at);
  ask.question = ask_question(lines);
  ask.answer = ask_field(lines, "answer");
  ask.done = ask_field(lines, "status") == "done";
  ask.has_card = ask_field(lines, "card").has_value();
  return ask;
}

std::optional<NewMapAsk> new_map_ask(std::string_view slug, std::string_view words,
                                     std::optional<std::string_view> about, std::int64_t now) {
  // The slug comes from the page and names the folder the note is written
  // in: one plain folder name, never a way out of the map's folder.
  if (slug.empty() || slug == "." || slug == ".." || slug.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  return compose_map_ask(slug, words, about, now);
}

MapHeadline map_headline(std::uint64_t moved_closer, std::uint64_t late_promises, std::uint64_t yours_to_do,
                         const std::optional<std::string>& open_card, bool round_working, const TextLocale& l) {
  auto counted = [&](std::string_view key, std::uint64_t n) {
    return plural_category("map", key, static_cast<std::int64_t>(n), {}, l);
  };
  if (moved_closer >= 1) {
    MapHeadline out = map_headline(0, late_promises, yours_to_do, open_card, round_working, l);
    out.title = counted("head_moved_closer", moved_closer);
    return out;
  }
  auto work_on = [&](std::string title) {
    const std::string button = locale_text("map", yours_to_do == 1 ? "head_work_on_it" : "head_work_on_these", {}, l);
    return MapHeadline{std::move(title), button, std::string(kWorkOnWords), true};
  };
  if (late_promises >= 1) return work_on(counted("head_late", late_promises));
  if (yours_to_do >= 1) return work_on(counted("head_yours", yours_to_do));
  if (open_card && !base::trim(*open_card).empty()) {
    return MapHeadline{locale_text("map", "head_next", {{"card", shorten_text(*open_card, 90)}}, l), "", "", false};
  }
  if (round_working) return MapHeadline{locale_text("map", "head_working", {}, l), "", "", false};
  return MapHeadline{locale_text("map", "head_what_next", {}, l), locale_text("map", "head_suggest", {}, l),
                     "What should we do next? Look at the map and suggest the next move, as a card I can say yes to.",
                     true};
}

std::optional<GrowthPlan> read_growth_plan(const VaultFileSet& files, std::string_view slug, std::string_view today) {
  return read_map_plan(files, slug, today);
}

}  // namespace qm::decisions::maps
