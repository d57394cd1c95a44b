#include "decisions/maps/map_facts.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/text.h"
#include "decisions/maps/map_scan.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

using base::trim;

namespace {

constexpr std::string_view kSharedHeading = "**Where the team keeps its work** (`shared:` in each `map.md`):";
constexpr std::string_view kSharedAdvice =
    "Keep the team's work there: the drafts, articles and pages you write, playbooks, the ICP, learnings, and the "
    "notes a teammate would want. Keep in the vault what is mechanical (the map's records, indexes, state) and what "
    "is personal. A repo is a folder like any other: never pull, commit or push it yourself unless law 14 says so. "
    "On a shared drive (Google Drive, OneDrive, SharePoint, Dropbox) write whole files, prefer a new file to "
    "rewriting one that others share, and read a shared file again right before you change it: if a teammate "
    "changed it since you read it, leave it and write yours beside it.";

bool is_fact_digit(char c) { return c >= '0' && c <= '9'; }

// Lexically normal, without a trailing slash ("/" stays "/").
std::string normal_fact_path(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().generic_string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

// True when `inner` is `outer` or lies inside it.
bool within(std::string_view inner, std::string_view outer) {
  if (outer == "/") return true;
  return inner == outer || (inner.starts_with(outer) && inner.size() > outer.size() && inner[outer.size()] == '/');
}

// Whether a link inside `folder` (at any depth, links not followed) leads to
// a place `closed` answers true for. A folder too large to look through in
// full is judged by what was seen.
template <class Closed>
bool links_into(const std::string& folder, const Closed& closed) {
  namespace fs = std::filesystem;
  constexpr size_t kMostEntries = 100000;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  size_t seen = 0;
  for (; !ec && it != fs::recursive_directory_iterator() && seen < kMostEntries; it.increment(ec), ++seen) {
    std::error_code link_ec;
    if (it->is_symlink(link_ec) && closed(resolved_path(it->path().string()))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> first_scan_done_on(std::string_view map_text) {
  const auto lines = scan_lines(map_text);
  if (lines.empty() || trim(lines[0]) != "---") return std::nullopt;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (trim(lines[i]) == "---") return std::nullopt;
    if (!lines[i].starts_with("first_scan:")) continue;
    std::string_view value = trim(lines[i].substr(11));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    if (!value.starts_with("done")) return std::nullopt;
    const std::string_view day = trim(value.substr(4));
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
    for (size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (!is_fact_digit(day[k])) return std::nullopt;
    }
    return std::string(day);
  }
  return std::nullopt;
}

std::vector<std::string> map_shared_folders(std::string_view map_text) {
  std::vector<std::string> out;
  for (std::string item : list_field(map_text, "shared")) {
    if (const size_t note = item.find(" ("); note != std::string::npos) item.resize(note);
    out.emplace_back(trim(item));
  }
  return out;
}

std::string shared_folders_text(const VaultFileSet& files) {
  const auto maps = list_growth_maps(files);
  if (maps.empty()) return "";
  std::vector<std::string> lines;
  for (const auto& [slug, text] : maps) {
    Doubts ignored;
    const VaultFile file{fmt::format("{}/{}/map.md", growth_profile().maps_folder, slug), text};
    const MapFile map = read_map_file(growth_profile(), file, slug, ignored);
    if (!map.shared) {
      lines.push_back(fmt::format(
          "- {}: not in `map.md` yet. If the person's note, a brief or the setup answer names a folder or a repo, "
          "that is it: write it as `shared:` and work there, with no card to confirm it. Ask once, with a card, only "
          "when nothing names one (law 14)",
          map.name));
    } else if (!map.shared->empty()) {
      lines.push_back(fmt::format("- {}: {}", map.name, join(*map.shared, ", ")));
    } else {
      lines.push_back(fmt::format("- {}: none, so the team's work stays in the vault", map.name));
    }
  }
  return fmt::format("{}\n{}\n\n{}", kSharedHeading, join(lines, "\n"), kSharedAdvice);
}

std::optional<std::string> first_scan_not_ended_text(const std::vector<std::string>& maps, bool card_asks) {
  if (maps.empty() || card_asks) return std::nullopt;
  const std::vector<std::string> quoted = backtick_each(maps);
  return fmt::format(
      "Not ended: the first scan of {} is not finished and no card asks the person what comes next. Before ending, "
      "either ask the next-step card (the source that fills the biggest gap now, with the other candidates as "
      "suggested actions), or, if no source is left that you plan to read, write `first_scan: done <today>` in that "
      "map's `map.md`.",
      join(quoted, ", "));
}

bool is_growth_word(std::string_view text) { return text == "growth"; }

ClosedPaths closed_paths(std::string_view home, const std::vector<GuardedFolder>& never_read) {
  ClosedPaths out;
  out.home = resolved_path(home);
  for (const GuardedFolder& g : never_read) {
    if (!trim(g.path).empty()) out.closed.push_back(resolved_path(g.path));
  }
  return out;
}

std::vector<std::string> openable_shared_folders(const std::vector<std::string>& folders, std::string_view home,
                                                 const std::vector<GuardedFolder>& never_read) {
  return openable_shared_folders(folders, closed_paths(home, never_read));
}

std::vector<std::string> openable_shared_folders(const std::vector<std::string>& folders, const ClosedPaths& paths) {
  const std::string& home_path = paths.home;
  const std::vector<std::string>& closed = paths.closed;
  const auto touches_closed = [&](const std::string& path) {
    return path == "/" || path == home_path || std::any_of(closed.begin(), closed.end(), [&](const std::string& c) {
             return within(c, path) || within(path, c);
           });
  };
  std::vector<std::string> out;
  for (const std::string& folder : folders) {
    std::string path = folder;
    if (path == "~" || path.starts_with("~/")) path = home_path + path.substr(1);
    if (trim(path).empty()) continue;
    if (!path.starts_with('/')) {
      // A relative entry names a folder of the vault; it may not climb out.
      const std::string normal = normal_fact_path(path);
      if (normal == ".." || normal.starts_with("../") || normal == ".") continue;
      out.push_back(folder);
      continue;
    }
    // Compared as the file system resolves it: a link or ".." that leads
    // into a closed folder is that folder.
    const std::string real = resolved_path(path);
    if (touches_closed(real) || links_into(real, touches_closed)) continue;
    out.push_back(folder);
  }
  return out;
}

}  // namespace qm::decisions::maps
