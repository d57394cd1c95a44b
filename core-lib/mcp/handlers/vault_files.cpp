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
#include "core-lib/utils/text.h"
#include "decisions/vault_path_guard.h"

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
constexpr std::size_t kDefaultLimit = 200;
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
  std::size_t limit = p.limit ? static_cast<std::size_t>(*p.limit) : kDefaultLimit;
  limit = std::clamp<std::size_t>(limit, 1, kMostShown);
  const std::string pattern = p.name.value_or("*");
  const std::filesystem::path vault = server_vault_root(server);
  std::filesystem::path folder = vault;
  if (p.under && !p.under->empty()) folder = p.under->starts_with("/") ? std::filesystem::path(*p.under) : vault / *p.under;
  if (auto refusal = decisions::guard_vault_path(utils::lossy_utf8(folder.string()), path_guard_context(server)))
    return tool_error(*refusal);
  const std::filesystem::path root = canonical_or_same(vault);
  const std::filesystem::path start = canonical_or_same(folder);
  const std::string root_text = utils::lossy_utf8(root.string());
  const std::string start_text = utils::lossy_utf8(start.string());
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
      struct stat st{};
      if (::lstat(entry.c_str(), &st) != 0) continue;
      const std::string name = entry.filename().string();
      if (S_ISDIR(st.st_mode)) {
        if (name != ".git" && name != ".obsidian" && name != "node_modules") stack.push_back(entry);
        continue;
      }
      if (!match_name_pattern(pattern, name)) continue;
      std::string text = utils::lossy_utf8(entry.string());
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
    text += fmt::format("\n\n(showing {} of {} matches, newest first \u2014 raise `limit` for more)", shown, found.size());
  return reply(std::move(text));
}

namespace {

std::string day_of(const struct stat& st) {
  std::tm tm{};
  const std::time_t t = st.st_mtim.tv_sec;
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::uint64_t tree_size(const std::filesystem::path& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

}  // namespace

std::expected<std::string, std::string> explore_path_listing(const std::filesystem::path& path, std::size_t max_tokens,
                                                             std::size_t depth, bool compute_sizes, std::size_t offset) {
  struct stat st{};
  const std::string shown = utils::lossy_utf8(path.string());
  if (::stat(path.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)))
    return std::unexpected(shown + " is not a file or directory");
  if (S_ISREG(st.st_mode))
    return fmt::format("{}  (file, {} bytes, modified {}, extension {})", shown, st.st_size, day_of(st),
                       path.has_extension() ? path.extension().string() : "none");
  // Each folder's entries sorted by name, a folder's children under it, to
  // `depth` levels.
  std::vector<std::pair<std::size_t, std::string>> lines;  // (level, text)
  lines.emplace_back(0, shown + "/" + (compute_sizes ? fmt::format("  ({} bytes)", tree_size(path)) : ""));
  std::function<void(const std::filesystem::path&, std::size_t)> walk = [&](const std::filesystem::path& dir,
                                                                           std::size_t level) {
    if (level > depth) return;
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    std::ranges::sort(entries);
    for (const auto& entry : entries) {
      struct stat es{};
      if (::lstat(entry.c_str(), &es) != 0) continue;
      const std::string name = utils::lossy_utf8(entry.filename().string());
      const std::string indent(2 * level, ' ');
      if (S_ISDIR(es.st_mode)) {
        lines.emplace_back(level, indent + name + "/" + (compute_sizes ? fmt::format("  ({} bytes)", tree_size(entry)) : ""));
        walk(entry, level + 1);
      } else {
        lines.emplace_back(level, fmt::format("{}{}  ({} bytes, {})", indent, name, es.st_size, day_of(es)));
      }
    }
  };
  walk(path, 1);
  // About four characters to a token.
  const std::size_t budget = std::max<std::size_t>(max_tokens, 1) * 4;
  std::string body;
  std::size_t end = std::min(offset, lines.size());
  // A page holds at least one line, so that paging always moves on.
  while (end < lines.size() && (body.empty() || body.size() + lines[end].second.size() + 1 <= budget))
    body += lines[end++].second + "\n";
  std::string text = fmt::format("[lines={} showing={}-{}]\n{}", lines.size(), std::min(offset, lines.size()), end, body);
  if (end < lines.size())
    text += fmt::format("({} more lines: call again with offset={})", lines.size() - end, end);
  return text;
}

ToolAnswer explore_path(const ToolServer& server, const models::ExplorePathParams& p) {
  const std::string vault = utils::lossy_utf8(server_vault_root(server).string());
  auto resolved = decisions::resolve_vault_path(p.path, vault, /*windows=*/false);
  if (!resolved) return tool_error(resolved.error());
  if (auto refusal = decisions::guard_vault_path(*resolved, path_guard_context(server))) return tool_error(*refusal);
  // The scan runs here, in this process, through the guard above: nothing is
  // asked of another local port and no token leaves the process.
  auto listing = explore_path_listing(*resolved, p.max_tokens ? static_cast<std::size_t>(*p.max_tokens) : 4000,
                                      p.depth ? static_cast<std::size_t>(*p.depth) : 2, p.compute_sizes.value_or(false),
                                      p.offset ? static_cast<std::size_t>(*p.offset) : 0);
  if (!listing) return tool_error(listing.error());
  return reply(std::move(*listing));
}

}  // namespace qm::mcp::handlers
