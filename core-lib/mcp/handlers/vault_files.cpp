#include "core-lib/mcp/handlers/vault_files.h"

#include <sys/stat.h>

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <system_error>
#include <vector>

#include "core-lib/mcp/handlers/support.h"
#include "core-lib/services/photos/explore_scan.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/vault_path_guard.h"
#include "platform/sandbox.h"

namespace qm::mcp::handlers {

const std::string_view kFindVaultFilesDescription =
    "Find files anywhere under the vault by filename glob and/or path substring, recursively and with NO depth "
    "limit. Returns path, size and modified time, newest first. This is the `find <vault> -name '*.md'` / `-path "
    "'*/voice/*'` case, which `explore_path` cannot express \u2014 that tool walks a directory TREE to a fixed depth, "
    "which answers 'what is in here' rather than 'where are all the X'. Use explore_path to understand structure; use "
    "this to locate files. Prefer both over shelling out: they need no shell, so they work where Bash is gated "
    "(local-model backends, where permission-mode auto cannot classify shell commands).";
const std::string_view kExplorePathDescription =
    "Explore a filesystem path breadth-first. Shows directory tree structure to the specified depth (default 2 "
    "levels). For files: size, mtime, extension. For directories: lists children and grandchildren so you can see "
    "the tree shape. Use iteratively: explore top-level, then drill into interesting subdirectories. Set "
    "compute_sizes=true to get recursive directory sizes (slower). max_tokens controls how many entries are listed "
    "before truncation (default 4000). Refuses the person's private folders (Documents, Desktop, Downloads, iCloud "
    "Drive, Photos/Mail/Messages data) unless set up as a source; a session the app started is limited to the vault, "
    "the app's logs and configured sources. Results are cached \u2014 paginate with offset= without rescanning. The "
    "response includes a file= path you can Read directly for the full output.";

namespace {

constexpr std::size_t kMostFolders = 20000;
constexpr std::size_t kDefaultFileLimit = 200;
constexpr std::size_t kMostShown = 2000;

// One "/"-free part of a name against one of a pattern: the classic walk
// with a single backtrack point, the last star.
bool match_component(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Found {
  std::string path;
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
};

std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

bool match_name_pattern(std::string_view pattern, std::string_view name) {
  // Neither wildcard crosses "/": every "/" of the name meets one of the
  // pattern, and the parts between are matched one by one.
  for (;;) {
    const std::size_t ps = pattern.find('/'), ns = name.find('/');
    if ((ps == std::string_view::npos) != (ns == std::string_view::npos)) return false;
    if (!match_component(pattern.substr(0, ps), name.substr(0, ns))) return false;
    if (ps == std::string_view::npos) return true;
    pattern.remove_prefix(ps + 1);
    name.remove_prefix(ns + 1);
  }
}

ToolAnswer find_vault_files(const ToolServer& server, const models::FindVaultFilesParams& p) {
  std::size_t limit = p.limit ? static_cast<std::size_t>(*p.limit) : kDefaultFileLimit;
  limit = std::clamp<std::size_t>(limit, 1, kMostShown);
  const std::string pattern = p.name.value_or("*");
  const std::filesystem::path vault = server_vault_root(server);
  std::filesystem::path folder = vault;
  if (p.under && !p.under->empty())
    folder = p.under->starts_with("/") ? std::filesystem::path(*p.under) : vault / *p.under;
  if (auto refusal = decisions::guard_vault_path(base::lossy_utf8(folder.string()), path_guard_context(server)))
    return tool_error(*refusal);
  const std::filesystem::path root = canonical_or_same(vault);
  const std::filesystem::path start = canonical_or_same(folder);
  const std::string root_text = base::lossy_utf8(root.string());
  const std::string start_text = base::lossy_utf8(start.string());
  if (!decisions::path_is_within(start_text, root_text))
    return tool_error("`under` must be inside the vault (" + root_text + ") \u2014 refusing to search " + start_text);

  std::vector<Found> found;
  std::vector<std::filesystem::path> stack{start};
  for (std::size_t taken = 0; !stack.empty() && taken < kMostFolders; ++taken) {
    const std::filesystem::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& entry = it->path();
      struct stat st {};
      if (::lstat(entry.c_str(), &st) != 0) continue;
      const std::string name = entry.filename().string();
      if (S_ISDIR(st.st_mode)) {
        if (name != ".git" && name != ".obsidian" && name != "node_modules") stack.push_back(entry);
        continue;
      }
      if (!match_name_pattern(pattern, name)) continue;
      std::string text = base::lossy_utf8(entry.string());
      if (p.path_contains && !p.path_contains->empty() && text.find(*p.path_contains) == std::string::npos) continue;
      found.push_back({std::move(text), std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                       static_cast<std::uint64_t>(st.st_size)});
    }
  }
  if (found.empty())
    return reply("No files matching name=" + pattern + (p.path_contains ? " path_contains=" + *p.path_contains : "") +
                 " under " + root_text);
  std::ranges::stable_sort(found, std::greater<>{}, &Found::mtime_ns);
  const std::size_t shown = std::min(limit, found.size());
  std::string text = fmt::format("## {} match(es) for `{}`\n\n", found.size(), pattern);
  const std::string prefix = root_text + "/";
  for (std::size_t i = 0; i < shown; ++i) {
    std::string_view path = found[i].path;
    if (path.starts_with(prefix)) path.remove_prefix(prefix.size());
    text += fmt::format("{}{}  ({} bytes)", i == 0 ? "" : "\n", path, found[i].size);
  }
  if (shown < found.size())
    text +=
        fmt::format("\n\n(showing {} of {} matches, newest first \u2014 raise `limit` for more)", shown, found.size());
  return reply(std::move(text));
}

namespace {

// Where a listing is cached for paging: the application's temporary folder,
// which the agents' fence shows read-only, so that inside it the cache goes to
// the vault's own .tmp, the scratch folder a round writes and reads back.
std::filesystem::path explore_cache_folder(const ToolServer& server) {
  if (platform::inside_sandbox()) return server_vault_root(server) / ".tmp" / "explore-cache";
  return base::app_temp_dir() / "explore-cache";
}

}  // namespace

ToolAnswer explore_path(const ToolServer& server, const models::ExplorePathParams& p) {
  const std::string vault = base::lossy_utf8(server_vault_root(server).string());
  auto resolved = decisions::resolve_vault_path(p.path, vault, /*windows=*/false);
  if (!resolved) return tool_error(resolved.error().message());
  if (auto refusal = decisions::guard_vault_path(*resolved, path_guard_context(server))) return tool_error(*refusal);
  // The scan runs here, in this process, through the guard above: nothing is
  // asked of another local port and no token leaves the process.
  photos::ExploreRequest request;
  request.path = *resolved;
  if (p.max_tokens) request.max_tokens = static_cast<std::uint64_t>(*p.max_tokens);
  if (p.depth) request.depth = static_cast<std::uint64_t>(*p.depth);
  request.compute_sizes = p.compute_sizes.value_or(false);
  if (p.offset) request.offset = static_cast<std::uint64_t>(*p.offset);
  auto listing = photos::explore_path_tree(request, {path_guard_context(server), explore_cache_folder(server)});
  if (!listing) return tool_error(listing.error().message());
  return reply(std::move(*listing));
}

}  // namespace qm::mcp::handlers
