// The checks of one simple command that the judge of offered rules asks
// beyond who runs it: whether it deletes or rewrites files wholesale,
// whether it runs code the rule cannot show, whether a word reaches the
// person's credentials or the records of what the person allowed, and
// whether a prefix rule for it leaves room for any of that.
//
//   const ShellWords words = {"git", "-c", "alias.x=!id", "x"};
//   runs_hidden_code(words, command_run(words))   // true
//
// The words are the shell's own (quotes removed, escapes and braces
// resolved); pure functions over them.
#pragma once

#include "decisions/rule_paths.h"
#include "decisions/shell_words.h"

namespace qm::decisions {

// A program name less a version suffix: "python3.12" -> "python", "lua5.4"
// -> "lua", "python-3" -> "python".
std::string_view without_version(std::string_view name);

// True for a command that deletes a folder's worth of files or
// rewrites a tree: rm with a recursive option in any spelling GNU accepts
// ("--recur") or with a whole-folder glob, find with -delete or running a
// deleter on what it finds, xargs feeding a deleter, git clean, reset
// --hard, checkout or restore of the whole tree, rsync's delete options.
bool deletes_wholesale(const ShellWords& words, const CommandRun& run);

// True when the command runs code that its words do not show: inline code
// for an interpreter, a shell reading its script from its input, git's
// configuration or option hooks, tar's, zip's, rsync's and ssh's command
// options, an assignment that loads code (LD_PRELOAD=, BASH_ENV=,
// GIT_SSH_COMMAND=, PATH=, ...), or a program word the shell would still
// expand (a glob, "$", a backtick).
bool runs_hidden_code(const ShellWords& words, const CommandRun& run);

// What one word of a command could reach: the agent's settings and the
// app's records (also through a glob or a name spelled in pieces), the
// app's configuration file, or credentials (a credential file name, a shell
// history, a process's environment, a glob that matches a credential
// folder, the app's private folder of keys).
PathReach word_reach(std::string_view word);

// True for a file that holds secrets by what it is: a shell history, a
// process's environment or memory ("/proc/self/environ"), the app's
// private folder of keys.
bool is_secret_system_file(std::string_view path);

// True when a prefix rule ending at `words` (its last word the last one the
// rule fixes) would leave the rest of the command open in a way that could
// run anything: git outside the subcommands that run nothing of the
// repository's, the package runners outside "run <script>", "test" and
// "start".
bool prefix_leaves_code_open(const ShellWords& words, const CommandRun& run);

}  // namespace qm::decisions
