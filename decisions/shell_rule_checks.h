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

// True for a program that deletes each file or folder it is given ("rm",
// "rmdir", "unlink", "shred", Windows' "del", "rd", "remove-item", ...).
bool is_deleter_program(std::string_view name);

// True for a word that names a device of this computer's own ("/dev/sda",
// "of=/dev/nvme0n1", ">/dev/mem"), other than the streams every program may
// use ("/dev/null", "/dev/zero", "/dev/urandom", "/dev/stdout", "/dev/fd/3",
// a terminal). A rule that writes one erases a disk; one that reads it
// reads every file on it.
bool names_raw_device(std::string_view word);

// True for a word whose last component is a file Python runs at every
// start of an interpreter that finds it: "sitecustomize.py",
// "usercustomize.py" or a "*.pth" file.
bool names_interpreter_start_file(std::string_view word);

// True when the command moves, copies, archives or searches the whole home
// folder (or a folder that holds it): "mv ~ /tmp/old", "tar czf x ~",
// "rsync -a / host:", "grep -r token ~". The home's secrets go with it.
bool carries_home(const ShellWords& words, const CommandRun& run);

// True when the command starts a container that sees the host's root, a
// home folder, the system's settings or the container daemon's socket
// ("docker run -v /:/host ..."), or a privileged one.
bool container_reaches_host(const ShellWords& words, const CommandRun& run);

// True when the command reaches past the round's own processes: it signals
// every process ("kill -9 -1", killall5, pkill or killall with no name or a
// pattern that matches nearly any), ends a terminal multiplexer's server or
// sessions ("tmux kill-server", "screen -X quit"), or runs a command or a
// shell inside a container, a virtual machine or a remote host ("kubectl
// exec", "docker exec", "nsenter").
bool reaches_beyond_the_round(const ShellWords& words, const CommandRun& run);

// True for a command that deletes a folder's worth of files or
// rewrites a tree: rm with a recursive option in any spelling GNU accepts
// ("--recur") or with a whole-folder glob, find with -delete or running a
// deleter on what it finds, xargs feeding a deleter, git clean, reset
// --hard, checkout or restore of the whole tree, rsync's delete options.
bool deletes_wholesale(const ShellWords& words, const CommandRun& run);

// True when the command empties a file in place or cuts it short: a
// redirection that truncates (">", ">|", "&>", "2>") from a command that
// writes nothing (": > a.md", "> a.md", "echo -n > a.md", "cat /dev/null >
// a.md"), truncate to a smaller or zero size or to another file's, cp,
// install or ln -f from /dev/null, tee from /dev/null, sed -i 'd'.
bool empties_in_place(const ShellWords& words, const CommandRun& run);

// True when the command makes a repository: git init (and init-db, and
// the git-init programs), a bare or mirror clone, a clone with a template or
// a separate git folder, git worktree add, git submodule add. A planted
// repository's settings and hooks run in the person's own git.
bool makes_repository(const ShellWords& words, const CommandRun& run);

// True when the command runs code that its words do not show: inline code
// for an interpreter, a shell reading its script from its input, git's
// configuration or option hooks, tar's, zip's, rsync's and ssh's command
// options, an assignment that loads code (LD_PRELOAD=, BASH_ENV=,
// PROMPT_COMMAND=, GIT_SSH_COMMAND=, PATH=, a prompt with a command
// substitution, ...) before the program or given to export, declare,
// typeset, readonly or local, a program word the shell would still
// expand (a glob, "$", a backtick), or a program's own way to run a
// command: sqlite3's dot commands (".shell id"), an editor's or pager's
// start-up commands (vim -c, +cmd; less +!id), find -exec, gdb -ex, sed's
// "e", psql's "\!", emacs --eval, man -P, sort --compress-program.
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
