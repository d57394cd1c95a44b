// A command line read the way a POSIX shell reads it: words with quotes
// removed and backslashes resolved, split into the simple commands the line
// runs, and, for one simple command, the program that actually runs once
// assignments, keywords and wrappers such as `nice`, `timeout 5`, `env` or
// `sudo -u me` are skipped.
//
//   shell_segments("cd ~/a && ls 'x y'")       // {{"cd", "~/a"}, {"ls", "x y"}}
//   shell_commands_run("echo $(sudo id) | (rm -r x)")
//                                               // {{"echo", "$(sudo id)"}, {"sudo", "id"}, {"rm", "-r", "x"}}
//   const ShellWords w{"FOO=1", "nice", "-n", "5", "sudo", "-u", "me", "make"};
//   command_run(w).program                      // 7: "make"; wrappers "nice" and "sudo" (user "me")
//
// Pure text functions; nothing is run or opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

// The words of one simple command, as the shell hands them to the program.
using ShellWords = std::vector<std::string>;

// The simple commands of `text` at every unquoted line feed, ";", "&" and
// "|" (a run of them separates like one; empty commands are dropped). Inside
// single quotes everything is literal; inside double quotes a backslash
// escapes only `"`, `$`, `\` and the backtick; outside quotes a backslash
// escapes the next character and drops a line break. A pair of empty quotes
// makes an empty word; an unclosed quote runs to the end. "$(", backticks,
// parentheses and redirections are ordinary characters here.
std::vector<ShellWords> shell_segments(std::string_view text);

// Every simple command that `text` runs: the rules of `shell_segments`, and
// further: an unquoted "(" or ")" ends a command (subshells and groups), the
// "&" of a redirection (">&", "<&", "&>") separates nothing, and the body of
// each "$(...)", backtick pair, "<(...)" and ">(...)" (unquoted or inside
// double quotes) is read as commands of its own, listed after the command
// that holds it. The word that holds a substitution keeps its raw text.
// Nothing when substitutions nest deeper than 64 levels: what such a text
// runs is not read.
std::optional<std::vector<ShellWords>> shell_commands_run(std::string_view text);

// True when `text` holds shell control syntax anywhere, quoted or not: ";",
// "|", "&&", a "&" that is not part of a redirection, "$(", "<(", ">(", a
// backtick, a line feed or a carriage return.
bool has_shell_control(std::string_view text);

// The name a program word runs under: the part after its last "/" or "\",
// ASCII lower-cased, less one trailing ".exe" or ".com".
std::string program_name(std::string_view word);

// Whether a program name (as `program_name` gives it) is a POSIX shell.
bool is_shell_program(std::string_view name);

// A command that runs the rest of its words as a command (`nice`, `nohup`,
// `timeout N`, `env`, `sudo -u me`, `xargs`, `busybox`, ...), as met in front
// of the program.
struct ShellWrapper {
  std::string name;                 // program_name of the wrapper word
  std::optional<std::string> user;  // the target user of -u, --user and their joined forms
  bool login_shell = false;         // sudo -i, -s, --login, --shell (also inside a cluster such as -Es)
  friend bool operator==(const ShellWrapper&, const ShellWrapper&) = default;
};

struct CommandRun {
  std::vector<ShellWrapper> wrappers;  // in the order they run
  // The index of the word of the program that runs; none when the words end
  // before one (`nice`, `timeout 5`, `sudo -u me`).
  std::optional<size_t> program;
  // A command text that is run as a whole: the script of `sh -c`, `bash -lc`,
  // `env -S`, `flock -c`, `su -c`, the words after `eval` or `watch`, or the command of
  // `find -exec` (its words quoted).
  std::optional<std::string> script;
};

// Skips leading NAME=value assignments and the keywords that may open a
// command ("!", "{", "then", "do", ...), then each wrapper with its options,
// option values and operands, and answers the program that runs.
CommandRun command_run(const ShellWords& words);

}  // namespace qm::decisions
