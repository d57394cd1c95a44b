#include "decisions/tool_entries.h"

#include <algorithm>
#include <cctype>

namespace qm::vault {

namespace {

// Names that git reads wherever they appear: HEAD makes a folder a
// repository, .git leads git to one.
constexpr std::string_view kGitNames[] = {"head", ".git"};
// Names that another tool of the person's loads wherever they appear.
constexpr std::string_view kToolNames[] = {".gitmodules", ".envrc", ".vscode", ".idea"};
// Names git takes its ignore and attribute rules from, for every path below
// the folder they lie in.
constexpr std::string_view kGitRuleNames[] = {".gitignore", ".gitattributes"};
// Where such rules steer nothing of the person's: the vault's scratch folder,
// which its own rules keep out of its history, and the caches that tools
// make with a rule that keeps out just themselves (pytest, mypy, ruff).
constexpr std::string_view kScratchFolder = ".tmp";
constexpr std::string_view kCacheFolders[] = {".pytest_cache", ".mypy_cache", ".ruff_cache"};

// The name as a file system that ignores case and trailing dots and spaces
// (Windows, and a FAT or exFAT mount) takes it.
bool same_name(std::string_view name, std::string_view lower) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name.size() == lower.size() && std::equal(name.begin(), name.end(), lower.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

bool any_of_names(std::string_view name, const auto& names) {
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view n) { return same_name(name, n); });
}

// Whether a folder's path lies in a package folder, whose entries are npm's:
// packages ship their editors' settings, and editors leave node_modules out
// of their search for repositories.
bool inside_packages(std::string_view parent) {
  return parent == "node_modules" || parent.starts_with("node_modules/") || parent.ends_with("/node_modules") ||
         parent.find("/node_modules/") != std::string_view::npos;
}

std::string_view last_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view first_part(std::string_view path) { return path.substr(0, path.find('/')); }

}  // namespace

bool names_git_entry(std::string_view name) { return any_of_names(name, kGitNames); }

ToolEntry tool_entry_kind(std::string_view relative, bool in_note_folder_itself) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::size_t parent_slash = parent.rfind('/');
  const std::string_view parent_name =
      parent_slash == std::string_view::npos ? parent : parent.substr(parent_slash + 1);
  // A repository is one wherever it lies, a package folder included.
  if (names_git_entry(name)) return ToolEntry::runs;
  if (any_of_names(name, kToolNames)) return inside_packages(parent) ? ToolEntry::project_bin : ToolEntry::runs;
  if (same_name(name, ".obsidian")) return in_note_folder_itself ? ToolEntry::none : ToolEntry::runs;
  // The vault's own rules (no folder above them) are the person's and the
  // app's; a place outside the vault is named by its absolute path.
  if (any_of_names(name, kGitRuleNames)) {
    const std::string_view top = parent.substr(0, parent.find('/'));
    const bool steers_nothing = parent.empty() || relative.starts_with('/') || inside_packages(parent) ||
                                same_name(top, kScratchFolder) || any_of_names(parent_name, kCacheFolders);
    return steers_nothing ? ToolEntry::none : ToolEntry::git_rules;
  }
  if (same_name(name, ".bin") && parent_name == "node_modules") return ToolEntry::project_bin;
  return ToolEntry::none;
}

ToolEntry tool_entry_kind(std::string_view relative, bool in_note_folder_itself, bool is_folder) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (is_folder && (same_name(name, "head") || any_of_names(name, kGitRuleNames))) return ToolEntry::none;
  return tool_entry_kind(relative, in_note_folder_itself);
}

bool agents_may_not_make(ToolEntry kind) { return kind == ToolEntry::runs || kind == ToolEntry::git_rules; }

bool same_kinds_below(std::string_view from, bool from_note_folder, std::string_view to, bool to_note_folder) {
  // Every entry's parent path below the folder is the folder's path with the
  // same parts after it: what tool_entry_kind reads of it must agree.
  const std::string_view from_name = last_part(from);
  const std::string_view to_name = last_part(to);
  return from_note_folder == to_note_folder && inside_packages(from) == inside_packages(to) &&
         any_of_names(from_name, kCacheFolders) == any_of_names(to_name, kCacheFolders) &&
         (from_name == "node_modules") == (to_name == "node_modules") &&
         same_name(first_part(from), kScratchFolder) == same_name(first_part(to), kScratchFolder) &&
         from.starts_with('/') == to.starts_with('/');
}

}  // namespace qm::vault
