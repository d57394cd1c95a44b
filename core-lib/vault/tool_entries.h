// What a person's own programs load from a folder they open: a repository
// (git runs what its settings name at every `git status`, and editors run
// `git status` in every repository they find), direnv's file, an editor's
// settings, a nested Obsidian folder, node_modules/.bin. A repository is
// known by its shape, as git itself knows one, not by its name alone: a
// bare repository or a worktree's admin folder under any name counts.
//
//   switch (tool_entry_kind(vault / rel, rel, false)) { ... }
#pragma once

#include <filesystem>
#include <string_view>

namespace qm::vault {

enum class ToolEntry {
  none,
  // A repository or a setting that a program of the person's loads and
  // may run something from.
  runs,
  // node_modules/.bin, and such an entry inside a package folder: a
  // project's own, which npm makes; only run by a person who runs that
  // project's scripts.
  project_bin,
};

// The kind of the entry at `path`, whose path below the place it lies in is
// `relative` ("/"-separated; its last part is the entry's name).
// `in_note_folder_itself` says that its parent is a note folder (whose own
// .obsidian is the person's). The entry is looked at only when its name
// alone does not tell (whether a folder is a repository); links are never
// followed.
ToolEntry tool_entry_kind(const std::filesystem::path& path, std::string_view relative, bool in_note_folder_itself);

// The kind told by the name alone (and its parent's name): what
// tool_entry_kind says without looking at the entry.
ToolEntry tool_entry_kind_by_name(std::string_view relative, bool in_note_folder_itself);

// Whether git would take the folder at `folder` (not through a link) for a
// repository: a HEAD that reads as a ref or an object name beside objects/
// and refs/, or a commondir or gitdir file (a linked worktree's admin
// folder, whose objects and refs lie elsewhere).
bool is_repository_folder(const std::filesystem::path& folder);

// Whether a name in a folder could make that folder a repository: one of
// the entries is_repository_folder looks at.
bool is_repository_part(std::string_view name);

}  // namespace qm::vault
