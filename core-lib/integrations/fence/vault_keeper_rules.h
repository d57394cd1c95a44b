// What the vault's keeper refuses an agent, by name alone: the rules of the
// file system every agent's vault writes pass through (vault_keeper_mount.h),
// kept apart so that they can be read and tested without a mount.
//
//   if (names_a_repository_entry(name)) return -EPERM;  // a new ".git" or "HEAD", of any case
//   if (steers_git(within_git_folder)) return -EPERM;    // "config", "hooks/x", "BISECT_LOG"
//   if (runs_a_program(command_file(within), text)) ...  // "exec make" in rebase-merge/git-rebase-todo
//
// A repository git would find is made of a `.git` (a folder, or a file that
// names one) or of a folder holding `HEAD` beside its objects and refs: an
// agent that can make neither can make no repository, so no git of the
// person's ever runs what an agent wrote into one. The repositories that lie
// in the vault came by another road and are the person's; inside their git
// folder only what a commit writes stays the agent's (objects, refs, the
// index, logs, the merge and commit messages, git's lock files of those, and
// the state of an operation in progress, but for what in it runs a program).
#pragma once

#include <string>
#include <string_view>

#include "decisions/tool_entries.h"

namespace qm::agents {

// The kind (decisions/tool_entries.h) of the entry at `rel` below a
// keeper's root ("/"-separated, no leading "/"), named as the watch of the
// places agents write names it (planted_kinds.h): below the vault (an empty
// `root_name`) by its path there, where a note folder's own Obsidian folder
// is the person's; below a folder outside the vault by its full path
// (`root_name`, that folder's real path). Whatever a keeper lets an agent
// make is none the watch moves out, but npm's own.
vault::ToolEntry kind_below_root(std::string_view root_name, std::string_view rel, bool is_folder);

// Whether the folder at `from` (below a keeper's root, as above) may move
// to `to` without a look inside: every entry below it is of the same kind
// there.
bool kinds_below_stay(std::string_view root_name, std::string_view from, std::string_view to);

// True for `.git` and `HEAD` in any letter case: no entry of that name may
// be made or renamed into place.
bool names_a_repository_entry(std::string_view name);

// The same as git finds it in a folder: where the folder compares names
// letter for letter (`folds_case` false) only `HEAD` itself is the
// repository's HEAD; `.git` counts in any letter case wherever it stands
// (a copy of the vault on a system that folds case makes it one, and the
// watch of the agents' places moves it out).
bool names_a_repository_entry(std::string_view name, bool folds_case);

// True for the file systems of a local disk or of memory (ext2 to 4, xfs,
// btrfs, tmpfs, f2fs), `type` as statfs gives it: each tells letters apart
// but in folders marked otherwise, and reports nothing at a close that a
// write did not.
bool local_disk_file_system(unsigned long type);

// Whether the folder open at `folder_fd` takes names without regard to
// letter case, as git's look-ups in it then do: one marked so (the casefold
// of ext4, f2fs and tmpfs), and any on a file system not known to tell
// letters apart throughout (FAT, exFAT, SMB, HFS+, or a FUSE or network one
// whose far end decides). Where it cannot be told, it folds.
bool folder_folds_case(int folder_fd);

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
// without taking it along. The folders of an operation in progress are not
// among them: see command_file.
bool steers_git(std::string_view within_git_folder);

// True for the folders an operation in progress keeps its state in, which
// a continuing command reads (rebase-merge, rebase-apply, sequencer): the
// agent's own rebase, am, cherry-pick and revert write there.
bool names_an_operation_folder(std::string_view name);

// The files of those folders that tell git which program to run: the
// rebase's command lists (git-rebase-todo, its backup, done), the
// sequencer's (todo), and the merge strategy a rebase (strategy) or a
// cherry-pick or revert (the options file, opts) goes on with, which git
// runs as `git-merge-<name>`, a path where the name holds a "/". Each with
// git's ".lock" after it too. rebase-apply holds none: am and the apply
// backend run no command of their state. Judged the same way, by what they
// would hold: the list of packed refs (packed_refs), which git reads whole
// and stops at any line it did not write there, and its lock file while git
// writes it (packed_refs_lock, whose last line may still be coming).
enum class CommandFile { none, todo, strategy, options, packed_refs, packed_refs_lock };
CommandFile command_file(std::string_view within_git_folder);

// True when `text`, as the content of such a file, has git run a program
// that is not git's own: a todo line whose command is exec (or x), or a
// merge strategy other than git's own ones. For the packed refs: when it
// holds anything git does not write there (packed_refs_as_git_writes).
bool runs_a_program(CommandFile kind, std::string_view text);

// Whether `text` is a list of packed refs as git writes one: its header
// ("# pack-refs with:" and its traits) first, then lines of an object name
// (40 or 64 lower-case hex digits, the same throughout), a space and a
// ref's name below refs/ that git takes for one, each optionally followed
// by the object it peels to ("^" and an object name), in the order of the
// names where the header says sorted. Every line ends with a line end;
// while `whole` is false the last may still be coming, and what there is of
// it only has to be able to begin such a line.
bool packed_refs_as_git_writes(std::string_view text, bool whole);

// Whether `name` is one git takes for a ref's name (git-check-ref-format):
// no part empty, starting with "." or ending with ".lock", no "..", "@{",
// control character, space or any of ~^:?*[\, and no "/" or "." last.
bool valid_ref_name(std::string_view name);

// Where an entry named HEAD (of any case) inside a git folder is one git
// keeps replacing (given relative to the git folder): the folder's own HEAD
// (a branch switch, a commit on a detached HEAD), its reflog (logs/HEAD),
// and the commit a cherry-pick or revert started from (sequencer/head).
enum class HeadPlace { none, top, reflog, sequencer };
HeadPlace head_place(std::string_view within_git_folder);

// A path as a person can read it in a line: as it stands where short, else
// its first folders and its last name, each cut short, and how long it is
// ("Notes/n/7dddd…/…/note.md (4,525 characters)").
std::string shown_path(std::string_view path);

}  // namespace qm::agents
