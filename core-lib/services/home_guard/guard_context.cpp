#include "core-lib/services/home_guard/guard_context.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/bounded_read.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/maps/map_facts.h"
#include "decisions/maps/map_records.h"
#include "decisions/never_read.h"
#include "platform/folders.h"

namespace qm::services::home_guard {
namespace {

namespace fs = std::filesystem;
using decisions::ClosedFolder;
using decisions::is_at_or_under;

std::optional<std::string> read_guard_file(const fs::path& path, base::FileKind kind) {
  auto text = base::read_bounded(path, kind);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> xdg_user_dirs() {
  const auto config = platform::config_folder();
  if (!config) return std::nullopt;
  return read_guard_file(*config / "user-dirs.dirs", base::FileKind::configuration);
}

}  // namespace

std::string home_folder_text() {
  const auto home = base::home_dir();
  if (!home) return {};
  return base::lossy_utf8(home->native());
}

fs::path growth_maps_folder(const fs::path& vault) { return vault / decisions::maps::growth_profile().maps_folder; }

HomeGuardLists home_guard_lists(std::string_view project, std::string_view home) {
  // The closed folders are resolved for the first list, for the maps' shared
  // folders and again for the last list; every opened root twice.
  const decisions::ResolvedPathMemo memo;
  const std::optional<std::string> user_dirs = xdg_user_dirs();
  const std::optional<std::string_view> dirs = user_dirs ? std::optional<std::string_view>(*user_dirs) : std::nullopt;
  const std::string h = home.empty() ? std::string() : decisions::resolved_path(home);
  const std::string project_folder = decisions::trim_trailing_slashes(project);

  // What no map may open: the folders closed before anything is granted.
  const std::vector<ClosedFolder> always =
      h.empty() ? std::vector<ClosedFolder>{}
                : decisions::never_read_guards(h, decisions::GuardPlatform::linux, {}, dirs);
  std::vector<std::string> key_folders;
  for (std::string_view c : decisions::credential_folders(decisions::GuardPlatform::linux)) {
    key_folders.push_back(decisions::resolved_path(h + "/" + std::string(c)));
  }
  const auto credential = [&](const ClosedFolder& f) {
    return std::find(key_folders.begin(), key_folders.end(), f.path) != key_folders.end();
  };
  std::vector<std::string> roots;
  const auto offer = [&](const std::string& path, bool personal_may_hold_it) {
    if (path.empty() || !path.starts_with('/')) return;
    const std::string p = decisions::resolved_path(path);
    if (p == "/") return;
    if (!h.empty() && is_at_or_under(p, h)) return;
    for (const ClosedFolder& f : always) {
      // The project folder may be a personal folder itself (a vault kept
      // in Documents); a map may not open one whole.
      if (personal_may_hold_it && !credential(f) && p == f.path) continue;
      if (is_at_or_under(p, f.path)) return;
    }
    if (std::find(roots.begin(), roots.end(), p) == roots.end()) roots.push_back(p);
  };

  offer(project_folder, true);
  if (!h.empty()) offer(h + "/.browser-automation/downloads", false);
  offer(base::app_logs_dir().string(), false);

  if (!project_folder.empty()) {
    // Resolved once: every map's shared folders are checked against them.
    const decisions::maps::ClosedPaths closed = decisions::maps::closed_paths(h, always);
    std::vector<fs::path> maps;
    std::error_code ec;
    for (fs::directory_iterator it(growth_maps_folder(project_folder), ec), end; !ec && it != end; it.increment(ec)) {
      maps.push_back(it->path());
    }
    std::sort(maps.begin(), maps.end());
    for (const fs::path& map : maps) {
      const auto text = read_guard_file(map / "map.md", base::FileKind::note);
      if (!text) continue;
      for (const std::string& repo : decisions::map_repo_paths(false, *text, h)) offer(repo, false);
      for (std::string shared :
           decisions::maps::openable_shared_folders(decisions::maps::map_shared_folders(*text), closed)) {
        if (!shared.starts_with('/') && !shared.starts_with('~')) shared = project_folder + "/" + shared;
        if (shared == "~" || shared.starts_with("~/")) shared = h + shared.substr(1);
        offer(shared, false);
      }
    }
  }

  HomeGuardLists lists;
  if (!h.empty()) lists.closed_folders = decisions::never_read_guards(h, decisions::GuardPlatform::linux, roots, dirs);
  lists.readable_roots = std::move(roots);
  return lists;
}

HomeGuardLists home_guard_lists(std::string_view project) { return home_guard_lists(project, home_folder_text()); }

}  // namespace qm::services::home_guard
