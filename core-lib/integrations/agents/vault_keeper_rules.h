// What the vault's keeper refuses an agent, by name alone: the rules of the
// file system every agent's vault writes pass through (vault_keeper_main.cpp),
// kept apart so that they can be read and tested without a mount.
//
//   if (names_a_repository_entry(name)) return -EPERM;  // a new ".git" or "HEAD", of any case
//   if (steers_git(within_git_folder)) return -EPERM;    // "config", "hooks/x", "rebase-merge/..."
//
// A repository git would find is made of a `.git` (a folder, or a file that
// names one) or of a folder holding `HEAD` beside its objects and refs: an
// agent that can make neither can make no repository, so no git of the
// person's ever runs what an agent wrote into one. The repositories that lie
// in the vault came by another road and are the person's; inside their git
// folder only what a commit writes stays the agent's (objects, refs, the
// index, logs, the merge and commit messages, and git's lock files of those).
#pragma once

#include <string_view>

namespace qm::agents {

// True for `.git` and `HEAD` in any letter case: no entry of that name may
// be made or renamed into place.
bool names_a_repository_entry(std::string_view name);

// True for `.git` in any letter case: a folder of that name is a git folder.
bool names_a_git_folder(std::string_view name);

// True when a path inside a git folder (given relative to it, "/"-separated,
// without a leading "/") is one git reads as instructions or as a place to
// read objects or settings from: its settings, hooks, info folder, the folders
// and files that send it to another repository or work tree, an operation in
// progress (rebase, am, cherry-pick, revert, bisect), the old remotes, the
// shallow list, the submodules' and linked work trees' own git folders, and
// any of those with git's ".lock" after it. Also true for a folder that holds
// one of them ("objects", "objects/info"), which cannot be renamed or removed
// without taking it along.
bool steers_git(std::string_view within_git_folder);

}  // namespace qm::agents
