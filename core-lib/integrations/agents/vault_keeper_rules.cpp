#include "core-lib/integrations/agents/vault_keeper_rules.h"

#include <cstddef>

namespace qm::agents {
namespace {

char lower_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_letter(a[i]) != lower_letter(b[i])) return false;
  return true;
}

bool starts_with_letters(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && same_letters(text.substr(0, start.size()), start);
}

// The entries of a git folder that steer git, whole with what lies below
// them (gitrepository-layout(5), git-worktree(1), git-submodule(1)): settings
// (with their includes' conditions), hooks, the info folder (exclude,
// attributes, sparse-checkout, grafts), the common folder and work tree a
// linked work tree is sent to, the linked work trees' and submodules' own git
// folders, the operations in progress whose todo lists run programs ("exec"),
// the old remotes and branches files, and the shallow list.
constexpr std::string_view kSteeringEntries[] = {
    "config",  "config.worktree", "hooks",        "info",      "commondir", "gitdir",   "worktrees",
    "modules", "rebase-merge",    "rebase-apply", "sequencer", "remotes",   "branches", "shallow",
};

// Inside objects/info: other object folders git reads from.
constexpr std::string_view kObjectInfoEntries[] = {"alternates", "http-alternates"};

}  // namespace

bool names_a_git_folder(std::string_view name) { return same_letters(name, ".git"); }

bool names_a_repository_entry(std::string_view name) { return names_a_git_folder(name) || same_letters(name, "HEAD"); }

bool steers_git(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  const bool last = rest.empty();
  // git's lock file of an entry is the entry to come: it is renamed over it.
  if (last && first.size() > 5 && same_letters(first.substr(first.size() - 5), ".lock")) first.remove_suffix(5);
  for (std::string_view entry : kSteeringEntries)
    if (same_letters(first, entry)) return true;
  if (starts_with_letters(first, "BISECT_")) return true;
  if (!same_letters(first, "objects")) return false;
  if (last) return true;  // the folder that holds objects/info
  const std::size_t next = rest.find('/');
  std::string_view second = rest.substr(0, next);
  if (!same_letters(second, "info")) return false;
  if (next == std::string_view::npos) return true;  // objects/info itself
  std::string_view third = rest.substr(next + 1);
  if (third.find('/') != std::string_view::npos) return false;
  if (third.size() > 5 && same_letters(third.substr(third.size() - 5), ".lock")) third.remove_suffix(5);
  for (std::string_view entry : kObjectInfoEntries)
    if (same_letters(third, entry)) return true;
  return false;
}

}  // namespace qm::agents
