#include "decisions/vault_path_guard.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/home_guard.h"
#include "decisions/never_read.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

constexpr std::string_view kWindowsPrivate[] = {"Documents", "Desktop", "Downloads", "OneDrive", "Pictures"};

std::string fill(std::string_view text, std::string_view path) {
  std::string out(text);
  out.replace(out.find("{}"), 2, path);
  return out;
}

constexpr std::string_view kNotAbsoluteCheck =
    "\nRefused: `{}` is not an absolute path. Give the full path, inside the vault.";
constexpr std::string_view kNotAbsoluteResolve =
    "\nRefused: `{}` is not an absolute path. Give the full path, or one relative to the vault.";
constexpr std::string_view kClimbsOut = "\nRefused: `{}` climbs out of the vault. Give a path inside the vault.";
constexpr std::string_view kUnattended =
    "\nRefused: `{}` is outside the vault, and this session runs with nobody watching, so it may only look at the "
    "vault, the app's own log and support folders, and the sources the person set up. Touching other folders can "
    "make the computer ask the person for permission over something they did not start. Carry on without it, and "
    "say in your report what you could not check.";
constexpr std::string_view kPrivate =
    "\nRefused: `{}` is one of the person's private folders (Documents, Desktop, Downloads, iCloud Drive, Photos, "
    "Mail, Messages and the like). The app does not look there unless the person set it up as a source. Ask them to "
    "add it as a source if they want it read.";
constexpr std::string_view kHoldsPrivate =
    "\nRefused: `{}` contains the person's private folders (Documents, Desktop, Downloads and the like), and walking "
    "it would open them. Name a more specific folder that is not one of those.";

constexpr std::string_view kHoldsNul =
    "\nRefused: the path holds a NUL character, which would make the file opened differ from the path named. Give "
    "the path without it.";
constexpr std::string_view kProcessFolder =
    "\nRefused: `{}` is a process's own folder under /proc (its environment, memory and open files), which holds "
    "the app's secrets. Nothing there is for a tool to read.";

// The normalised path as the file system resolves it: on Windows rules the
// text alone, elsewhere with the links of its existing part followed, each
// before the ".." after it, as the kernel walks it (`<vault>/link/..` is the
// folder that holds the link's target, not the vault).
std::optional<std::string> guard_form(std::string_view text, bool windows) {
  auto normal = normalize_absolute_path(text, windows);
  if (!normal || windows) return normal;
  return resolved_path(text);
}

// /proc/self, /proc/thread-self and /proc/<pid>: a same-user process's
// environment, memory and descriptors (the daemon's among them).
bool process_folder(std::string_view resolved) {
  constexpr std::string_view proc = "/proc/";
  if (!resolved.starts_with(proc)) return false;
  std::string_view name = resolved.substr(proc.size());
  name = name.substr(0, name.find('/'));
  if (name == "self" || name == "thread-self") return true;
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> home_form(const PathGuardContext& context) {
  if (!context.home || base::trim(*context.home).empty()) return std::nullopt;
  return guard_form(*context.home, context.windows);
}

bool any_within(std::string_view path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return path_is_within(path, r); });
}

}  // namespace

std::optional<std::string> normalize_absolute_path(std::string_view input, bool windows) {
  std::string text(input);
  std::string prefix;
  std::string_view rest;
  if (windows) {
    std::replace(text.begin(), text.end(), '\\', '/');
    const bool letter = !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    if (text.size() >= 2 && letter && text[1] == ':') {
      prefix = text.substr(0, 2);
      rest = std::string_view(text).substr(2);
      if (!rest.empty() && !rest.starts_with('/')) return std::nullopt;
    } else if (text.starts_with("//")) {
      prefix = "/";
      rest = std::string_view(text).substr(1);
    } else {
      return std::nullopt;
    }
  } else {
    if (!text.starts_with('/')) return std::nullopt;
    rest = text;
  }
  // A path never climbs above its root.
  const std::string out = prefix + lexical_guard_path("/" + std::string(rest));
  return windows ? base::unicode_lower(out) : out;
}

bool path_is_within(std::string_view path, std::string_view root) {
  while (root.ends_with('/')) root.remove_suffix(1);
  return root.empty() || path == root ||
         (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

std::vector<std::string> private_folders(const PathGuardContext& context) {
  const auto home = home_form(context);
  if (!home) return {};
  std::vector<std::string> out;
  if (context.windows) {
    for (std::string_view name : kWindowsPrivate) {
      if (auto p = guard_form(*home + "/" + std::string(name), true)) out.push_back(*p);
    }
    return out;
  }
  // The person's own folders as the never-read list has them (the XDG user
  // folders when named), resolved.
  std::optional<std::string_view> user_dirs;
  if (context.user_dirs) user_dirs = *context.user_dirs;
  const auto credentials = credential_folder_paths(context);
  for (const auto& g : never_read_guards(*home, GuardPlatform::linux, {}, user_dirs)) {
    if (std::find(credentials.begin(), credentials.end(), g.path) == credentials.end()) out.push_back(g.path);
  }
  return out;
}

std::vector<std::string> credential_folder_paths(const PathGuardContext& context) {
  const auto home = home_form(context);
  if (!home) return {};
  std::vector<std::string> out;
  for (std::string_view f : credential_folders(context.windows ? GuardPlatform::windows : GuardPlatform::linux)) {
    if (auto p = guard_form(*home + "/" + std::string(f), context.windows)) out.push_back(*p);
  }
  return out;
}

std::vector<std::string> usable_roots(const PathGuardContext& context) {
  const auto home = home_form(context);
  std::vector<std::string> closed = private_folders(context);
  const auto credentials = credential_folder_paths(context);
  closed.insert(closed.end(), credentials.begin(), credentials.end());
  std::vector<std::string> out;
  for (const auto& root : context.roots) {
    if (base::trim(root).empty()) continue;
    const auto r = guard_form(root, context.windows);
    if (!r || *r == "/" || (home && path_is_within(*home, *r))) continue;
    if (any_within(*r, credentials)) continue;
    // A root that holds a private folder would open it whole; a root that is
    // one (a Pictures folder the person chose for media) opens just that.
    if (std::any_of(closed.begin(), closed.end(),
                    [&](const std::string& c) { return c != *r && path_is_within(c, *r); })) {
      continue;
    }
    out.push_back(*r);
  }
  return out;
}

std::optional<std::string> media_folder_refusal(std::string_view folder, const PathGuardContext& context) {
  if (folder.find('\0') != std::string_view::npos) return std::string("the path holds a NUL character");
  const auto r = guard_form(folder, context.windows);
  if (!r) return fill("{} is not an absolute path", folder);
  if (*r == "/") return fill("{} is the whole disk", folder);
  // Judged as written too: the folder is opened later by other processes,
  // where "/proc/self/cwd" is somewhere else.
  const auto written = normalize_absolute_path(folder, context.windows);
  if (!context.windows && (process_folder(*r) || process_folder(*written) || path_is_within("/proc/self", *r))) {
    return fill("{} holds the processes' own folders", folder);
  }
  const auto home = home_form(context);
  if (home && *r == *home) return fill("{} is the home folder", folder);
  if (home && path_is_within(*home, *r)) return fill("{} holds the home folder", folder);
  for (const auto& c : credential_folder_paths(context)) {
    if (path_is_within(c, *r) || path_is_within(*r, c)) {
      return fill("{} opens ", folder) + c + ", a folder of keys and tokens the app never reads";
    }
  }
  return std::nullopt;
}

std::optional<std::string> guard_vault_path(std::string_view path, const PathGuardContext& context) {
  if (path.find('\0') != std::string_view::npos) return std::string(kHoldsNul);
  const auto p = guard_form(path, context.windows);
  if (!p) return fill(kNotAbsoluteCheck, path);
  if (!context.windows && process_folder(*p)) return fill(kProcessFolder, path);
  const auto roots = usable_roots(context);
  const auto credentials = credential_folder_paths(context);
  if (any_within(*p, credentials)) return fill(kPrivate, path);

  // A private folder stays closed unless a root names a folder inside it
  // (a vault kept in Documents) and the path lies in that root.
  for (const auto& folder : private_folders(context)) {
    if (!path_is_within(*p, folder)) continue;
    const bool opened = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) {
      return path_is_within(r, folder) && path_is_within(*p, r);
    });
    if (!opened) return fill(kPrivate, path);
  }
  if (any_within(*p, roots)) return std::nullopt;
  if (context.unattended) return fill(kUnattended, path);
  if (!context.windows && base::unicode_lower(*p).find(".photoslibrary") != std::string::npos) {
    return fill(kPrivate, path);
  }
  auto closed = private_folders(context);
  closed.insert(closed.end(), credentials.begin(), credentials.end());
  if (std::any_of(closed.begin(), closed.end(), [&](const std::string& c) { return path_is_within(c, *p); })) {
    return fill(kHoldsPrivate, path);
  }
  return std::nullopt;
}

Result<std::string> resolve_vault_path(std::string_view path, std::string_view vault_root, bool windows) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kHoldsNul));
  if (normalize_absolute_path(path, windows)) return std::string(path);
  if (base::trim(path).empty() || path.starts_with('~')) return fail(fill(kNotAbsoluteResolve, path));
  const auto root = guard_form(vault_root, windows);
  if (!root) return fail(fill(kNotAbsoluteResolve, path));
  std::string_view base = vault_root;
  while (base.ends_with('/') || base.ends_with('\\')) base.remove_suffix(1);
  const std::string joined = std::string(base) + (windows ? "\\" : "/") + std::string(path);
  const auto resolved = guard_form(joined, windows);
  if (resolved && path_is_within(*resolved, *root)) return joined;
  return fail(fill(kClimbsOut, path));
}

}  // namespace qm::decisions
