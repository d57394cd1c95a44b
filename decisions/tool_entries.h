// What a person's own programs load from a folder they open: a repository
// (git runs what its settings name at every `git status`, and editors run
// `git status` in every repository they find), direnv's file, an editor's
// settings, a nested Obsidian folder, node_modules/.bin; and what git takes
// its rules from for every path below it, a .gitignore or .gitattributes
// below the vault's folders (the vault's commits obey them). A repository
// is known by the names git needs, not by a shape: git takes a folder for a
// repository only where it holds an entry named HEAD, and finds one through
// an entry named .git, so an entry of either name, of any type and content,
// is one. Names are compared in any letter case (a vault may lie on a file
// system that ignores case), and with the dots and spaces that Windows drops
// from a name's end dropped too.
//
//   switch (tool_entry_kind(rel, false)) { ... }
#pragma once

#include <string_view>

namespace qm::vault {

enum class ToolEntry {
  none,
  // A repository's HEAD or .git, or a setting that a program of the
  // person's loads and may run something from.
  runs,
  // node_modules/.bin, and an editor's settings inside a package folder: a
  // project's own, which npm makes; only run by a person who runs that
  // project's scripts.
  project_bin,
  // A .gitignore or .gitattributes below one of the vault's folders: what
  // the vault's commits leave out and how they store each file below it
  // (an end-of-line rule rewrites a picture's bytes, an LFS filter keeps
  // notes out of every commit). Nothing runs from it, and the person's own
  // stay in those commits and keep steering them as git means them to; one
  // a round makes must not stand. The vault's own (at its top) is none,
  // and so is one in a package folder, which steers only npm's files, one
  // in the vault's scratch folder (.tmp, which the vault's own rules keep
  // out of its history) or in a tool's cache folder (.pytest_cache and
  // the like, whose rule keeps out just the cache), where the tools a
  // round runs make them, and one outside the vault, which steers none of
  // its commits.
  git_rules,
};

// The kind of the entry whose path below the place it lies in is `relative`
// ("/"-separated; its last part is the entry's name), told by its name and
// its parents' names alone. `in_note_folder_itself` says that its parent is
// a note folder (whose own .obsidian is the person's).
ToolEntry tool_entry_kind(std::string_view relative, bool in_note_folder_itself);
// The same, told also by what the entry is: git reads HEAD, .gitignore and
// .gitattributes only as a file or a link, so a folder of those names (in
// any case) is a folder like any other, while a .git of any type is one.
ToolEntry tool_entry_kind(std::string_view relative, bool in_note_folder_itself, bool is_folder);

// Whether `name` is one git looks for to find or open a repository (HEAD,
// .git), in any letter case.
bool names_git_entry(std::string_view name);

// Whether an entry of this kind may never stand where an agent made it:
// what runs and what steers the vault's commits. npm's own (project_bin)
// stay for the agent's own tools.
bool agents_may_not_make(ToolEntry kind);

// Whether every entry below the folder at `from` is of the same kind below
// `to` instead, where the folder moves (both named as `relative` above;
// `from_note_folder` and `to_note_folder` say whether each place is a note
// folder itself): a kind rests on the entry's own name and on what its
// parents say, a package folder above it, a cache folder or node_modules
// as its parent, the scratch folder at the top, a note folder as its parent.
bool same_kinds_below(std::string_view from, bool from_note_folder, std::string_view to, bool to_note_folder);

}  // namespace qm::vault
