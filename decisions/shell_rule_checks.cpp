#include "decisions/shell_rule_checks.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/home_guard.h"
#include "decisions/text_rules.h"
#include "decisions/tmux_commands.h"

namespace qm::decisions {
namespace {

using base::ascii_lower;

template <class List>
bool is_listed_word(const List& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Programs that delete each file or folder they are given.
constexpr std::string_view kDeleterPrograms[] = {"rm", "rmdir", "unlink", "shred", "srm",        "truncate",
                                                 "rd", "ri",    "del",    "erase", "remove-item"};

// The devices every program may read or write: streams, terminals, the
// process's own descriptors.
constexpr std::string_view kHarmlessDevices[] = {"null",   "zero",   "full", "random", "urandom", "stdin",
                                                 "stdout", "stderr", "tty",  "ptmx",   "console"};
constexpr std::string_view kHarmlessDeviceFolders[] = {"fd/", "pts/", "shm/", "tcp/", "udp/"};

// Programs that move, copy, archive or search what they are given whole.
constexpr std::string_view kHomeCarriers[] = {
    "mv",       "cp",   "rsync", "tar",    "bsdtar", "gtar",      "zip",       "7z",
    "7za",      "cpio", "scp",   "rclone", "ln",     "grep",      "egrep",     "fgrep",
    "rg",       "ag",   "ack",   "chmod",  "chown",  "move-item", "copy-item", "compress-archive",
    "robocopy", "xcopy"};
constexpr std::string_view kContainerRunners[] = {"docker", "podman", "nerdctl", "finch", "lima"};
// Host folders a container must not be given: the root is "" once the
// trailing "/" is cut.
constexpr std::string_view kHostFolders[] = {"",       "~",     "$home", "${home}",  "/home",
                                             "/users", "/root", "/etc",  "/proc",    "/sys",
                                             "/dev",   "/boot", "/run",  "/var/run", "/var/lib/docker"};

// Variables that make a program load or run code of the variable's choice.
constexpr std::string_view kCodeVariables[] = {"BASH_ENV",      "ENV",
                                               "SHELLOPTS",     "BASHOPTS",
                                               "PS4",           "PROMPT_COMMAND",
                                               "IFS",           "PATH",
                                               "PYTHONPATH",    "PYTHONSTARTUP",
                                               "PYTHONHOME",    "PERL5OPT",
                                               "PERL5LIB",      "PERLLIB",
                                               "RUBYOPT",       "RUBYLIB",
                                               "NODE_OPTIONS",  "NODE_PATH",
                                               "PAGER",         "EDITOR",
                                               "VISUAL",        "MANPAGER",
                                               "LESSOPEN",      "LESSCLOSE",
                                               "SSH_ASKPASS",   "SUDO_ASKPASS",
                                               "RSYNC_RSH",     "GCONV_PATH",
                                               "TAR_OPTIONS",   "MAKEFLAGS",
                                               "SHELL",         "RUSTC",
                                               "RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER",
                                               "RUSTDOC",       "CARGO_HOME"};
// Variables that name the folder a shell reads its start-up files from, or
// where git, editors and most other tools find their settings: pointed at a
// folder the agent writes, they run what the agent put there.
constexpr std::string_view kSettingsFolderVariables[] = {"ZDOTDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};
// npm reads its settings from npm_config_* in any case (script-shell,
// node-options); cargo its build programs from CARGO_BUILD_* and
// CARGO_TARGET_<triple>_RUNNER / _LINKER.
constexpr std::string_view kCodeVariablePrefixes[] = {"LD_",        "DYLD_",        "GIT_",
                                                      "BASH_FUNC_", "CARGO_BUILD_", "CARGO_TARGET_"};

// The shell's builtins that set variables from NAME=value operands.
constexpr std::string_view kVariableSetters[] = {"export", "declare", "typeset", "readonly", "local"};

// Interpreters and the options that hand them code in a word.
struct InlineCode {
  std::string_view name;
  std::string_view letters;  // short options, also inside a cluster ("-ne")
  std::string_view longs;    // long options, each followed by a blank
};
constexpr InlineCode kInlineCode[] = {
    {"python", "c", ""},
    {"pypy", "c", ""},
    {"perl", "eE", ""},
    {"ruby", "e", ""},
    {"node", "ep", "--eval --print "},
    {"nodejs", "ep", "--eval --print "},
    {"bun", "e", "--eval --print "},
    {"deno", "", "--eval "},
    {"php", "rBRE", ""},
    {"lua", "e", ""},
    {"luajit", "e", ""},
    {"rscript", "e", ""},
    {"osascript", "e", ""},
    {"julia", "e", "--eval "},
    {"tclsh", "", ""},
    {"expect", "c", ""},
    {"guile", "c", ""},
};

// git's subcommands whose every option is harmless: a prefix rule for one
// of them lets through nothing that runs code or rewrites the tree.
constexpr std::string_view kQuietGitCommands[] = {"status",     "log",         "diff",     "show",     "commit",
                                                  "add",        "blame",       "shortlog", "describe", "rev-parse",
                                                  "ls-files",   "ls-tree",     "cat-file", "branch",   "tag",
                                                  "merge-base", "whatchanged", "reflog",   "version"};

// git's options that take a value, before the subcommand.
constexpr std::string_view kGitValueOptions[] = {
    "-C", "--git-dir", "--work-tree", "--namespace", "--super-prefix", "--list-cmds", "--attr-source"};

bool is_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The variable a NAME=value word sets; empty for any other word.
std::string_view assigned_name(std::string_view word) {
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view name = word.substr(0, eq);
  if (name.ends_with('+')) name.remove_suffix(1);
  return is_identifier(name) ? name : std::string_view();
}

// The prompts a shell expands before it shows them: a command substitution
// in one runs at every prompt.
constexpr std::string_view kPromptVariables[] = {"PS0", "PS1", "PS2", "PS3"};

bool loads_code(std::string_view variable) {
  if (is_listed_word(kCodeVariables, variable) || is_listed_word(kSettingsFolderVariables, variable)) return true;
  if (variable == "CARGO_TARGET_DIR") return false;  // where the build goes, nothing it runs
  if (ascii_lower(variable).starts_with("npm_config_")) return true;
  return std::any_of(std::begin(kCodeVariablePrefixes), std::end(kCodeVariablePrefixes),
                     [&](std::string_view p) { return variable.starts_with(p); });
}

// True for a NAME=value word (NAME+=, NAME[i]= too) that sets a variable
// some program later runs or loads code from: the shell's start-up and
// prompt hooks (BASH_ENV, ENV, PROMPT_COMMAND, a prompt with a command
// substitution) and the others of loads_code.
bool sets_code_variable(std::string_view word) {
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view name = word.substr(0, eq);
  if (name.ends_with('+')) name.remove_suffix(1);
  if (const size_t bracket = name.find('['); bracket != std::string_view::npos && name.ends_with(']'))
    name = name.substr(0, bracket);
  if (!is_identifier(name)) return false;
  if (loads_code(name)) return true;
  const std::string_view value = word.substr(eq + 1);
  return is_listed_word(kPromptVariables, name) &&
         (value.find("$(") != std::string_view::npos || value.find('`') != std::string_view::npos);
}

// True for a variable's bare name whose value some program later runs or
// loads code from, a prompt among them (its value is not shown).
bool names_code_variable(std::string_view name) {
  if (const size_t bracket = name.find('['); bracket != std::string_view::npos && name.ends_with(']'))
    name = name.substr(0, bracket);
  return is_identifier(name) && (loads_code(name) || is_listed_word(kPromptVariables, name));
}

// A long option as GNU reads it: `word` ("--recur", "--to-com=x") names
// `option` when it is an abbreviation of at least `shortest` characters.
bool long_option_is(std::string_view word, std::string_view option, size_t shortest = 4) {
  if (!word.starts_with("--")) return false;
  const std::string_view name = word.substr(0, word.find('='));
  return name.size() >= shortest && option.starts_with(name);
}

// A short option letter, alone or inside a cluster ("-xIf"), never in a
// long option.
bool short_option_has(std::string_view word, char letter) {
  return word.size() >= 2 && word[0] == '-' && word[1] != '-' && word.find(letter, 1) != std::string_view::npos;
}

struct Args {
  std::string program;
  std::vector<std::string> lower;  // the words after the program, ASCII lower-cased
  std::vector<std::string> as_is;
};

Args args_of(const ShellWords& words, size_t program) {
  Args a{program_name(words[program]), {}, {}};
  for (size_t i = program + 1; i < words.size(); ++i) {
    a.lower.push_back(ascii_lower(words[i]));
    a.as_is.push_back(words[i]);
  }
  return a;
}

// git's subcommand and the words after it; an empty name when there is none.
// `code` is set when an option before it sets configuration.
struct GitCommand {
  std::string name;
  std::vector<std::string> args;
  bool sets_configuration = false;
};

GitCommand git_command(const std::vector<std::string>& args) {
  GitCommand out;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-c" || a.starts_with("--config-env") || a.starts_with("--exec-path=")) {
      out.sets_configuration = true;
      ++i;  // its value
      continue;
    }
    if (!a.starts_with('-')) break;
    if (is_listed_word(kGitValueOptions, a)) ++i;
  }
  if (i < args.size()) {
    out.name = args[i];
    out.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  }
  return out;
}

bool any_of_words(const std::vector<std::string>& words, auto pred) {
  return std::any_of(words.begin(), words.end(), pred);
}

// The builtins that set a variable they are given by name, its value read
// or formatted where the rule does not show it ("read PROMPT_COMMAND",
// "printf -v BASH_ENV %s x", "mapfile ENV"), and a name reference to one
// ("declare -n r=PROMPT_COMMAND", after which "r=id" sets it).
bool sets_code_variable_by_name(const Args& a) {
  if (a.program == "read" || a.program == "mapfile" || a.program == "readarray")
    return any_of_words(a.as_is, [](std::string_view w) { return !w.starts_with('-') && names_code_variable(w); });
  if (a.program == "printf") {
    for (size_t i = 0; i + 1 < a.as_is.size(); ++i)
      if (a.as_is[i] == "-v" && names_code_variable(a.as_is[i + 1])) return true;
    return false;
  }
  if (!is_listed_word(kVariableSetters, a.program) ||
      !any_of_words(a.as_is, [](std::string_view w) { return short_option_has(w, 'n'); }))
    return false;
  return any_of_words(a.as_is, [](std::string_view w) {
    const size_t eq = w.find('=');
    return eq != std::string_view::npos && names_code_variable(w.substr(eq + 1));
  });
}

bool git_deletes(const GitCommand& git) {
  const auto has = [&](std::string_view w) { return is_listed_word(git.args, w); };
  if (git.name == "clean") return !has("-n") && !has("--dry-run");
  if (git.name == "reset") return has("--hard") || has("--merge");
  const auto whole_tree = [](std::string_view w) { return w == "." || w == ":/" || w == "*" || w == ":"; };
  if (git.name == "checkout") return has("-f") || has("--force") || any_of_words(git.args, whole_tree);
  if (git.name == "restore") return any_of_words(git.args, whole_tree);
  if (git.name == "rm") return any_of_words(git.args, [](std::string_view w) { return short_option_has(w, 'r'); });
  return false;
}

bool git_runs_code(const GitCommand& git) {
  if (git.sets_configuration) return true;
  const auto has_prefix = [&](std::string_view p) {
    return any_of_words(git.args, [&](std::string_view w) { return w.starts_with(p); });
  };
  const std::string& n = git.name;
  if (n == "config") {
    return !any_of_words(git.args, [](std::string_view w) {
      return w == "--get" || w == "--get-all" || w == "--get-regexp" || w == "--list" || w == "-l";
    });
  }
  if (n == "submodule") return is_listed_word(git.args, "foreach");
  if (n == "bisect") return is_listed_word(git.args, "run");
  if (n == "rebase") return is_listed_word(git.args, "-x") || has_prefix("--exec");
  if (n == "grep") return has_prefix("-O") || has_prefix("--open-files-in-pager");
  if (n == "difftool" || n == "mergetool" || n == "filter-branch" || n == "filter-repo" || n == "daemon" ||
      n == "instaweb" || n == "web--browse" || n == "credential" || n == "send-email") {
    return true;
  }
  if (n == "clone" && (is_listed_word(git.args, "-c") || has_prefix("--config"))) return true;
  for (std::string_view remote : {"push", "fetch", "pull", "clone", "ls-remote", "archive", "remote", "submodule"}) {
    if (n != remote) continue;
    if (has_prefix("--upload-pack") || has_prefix("--receive-pack") || has_prefix("--exec") ||
        is_listed_word(git.args, "-u")) {
      return true;
    }
  }
  return false;
}

// A file word that is the command's input or a pipe rather than a file
// anyone can read first: "-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/3",
// or a process substitution "<(curl ...)".
bool names_input_or_pipe(std::string_view word) {
  if (word == "-" || word.starts_with("<(") || word.starts_with(">(")) return true;
  for (std::string_view stream : {"/dev/stdin", "/dev/fd/", "/proc/self/fd/", "/dev/tty", "/proc/thread-self/fd/"}) {
    if (word.starts_with(stream)) return true;
  }
  return word.starts_with("/proc/") && word.find("/fd/") != std::string_view::npos;
}

bool interpreter_given_code(const Args& a) {
  const std::string_view name = without_version(a.program);
  for (const InlineCode& ic : kInlineCode) {
    if (ic.name != name) continue;
    bool asks_version = false;
    for (const std::string& w : a.as_is) {
      if (w == "<<<" || names_input_or_pipe(w)) return true;
      // Asked for its version or its help, it reads no code from its input.
      if (w == "--version" || w == "--help" || w == "-V" || (name == "node" && w == "-v")) {
        asks_version = true;
        continue;
      }
      if (w.starts_with("--")) {
        if (ic.longs.find(w.substr(0, w.find('=')) + " ") != std::string_view::npos) return true;
        continue;
      }
      if (w.size() >= 2 && w[0] == '-') {
        if (std::any_of(ic.letters.begin(), ic.letters.end(), [&](char c) { return short_option_has(w, c); })) {
          return true;
        }
        continue;
      }
      // The first operand: a file of code ("deno eval" takes the code itself).
      return name == "deno" && w == "eval";
    }
    return !asks_version;  // no file named: the code comes from the command's input
  }
  return false;
}

bool awk_program_runs_commands(const Args& a) {
  if (a.program != "awk" && a.program != "gawk" && a.program != "mawk" && a.program != "nawk") return false;
  return any_of_words(a.as_is, [](std::string_view w) {
    return w.find("system") != std::string_view::npos || w.find('|') != std::string_view::npos;
  });
}

bool shell_reads_its_input(const Args& a, const CommandRun& run) {
  if (!is_shell_program(a.program) || run.script) return false;
  // Operands are a script file and its arguments; none means the script
  // comes from the command's input ("curl ... | sh", "sh -s").
  for (const std::string& w : a.as_is) {
    if (w == "-s") return true;
    if (!w.starts_with('-') && !w.starts_with('+')) return names_input_or_pipe(w);
  }
  return true;
}

// A build tool or test driver given its script by its input, a pipe or
// an option that carries code ("make -f -", "cmake -P /dev/stdin", "ctest
// --test-command id", "cargo build --config build.rustc-wrapper=x", "npm
// test --script-shell=x"). A script named as a file is the project's, as
// for "sh scripts/check.sh".
struct ScriptOptions {
  std::initializer_list<std::string_view> programs;
  std::initializer_list<std::string_view> file_options;  // their value is a script file
  std::initializer_list<std::string_view> code_options;  // their value is code or a program to run
};
const ScriptOptions kScriptOptions[] = {
    {{"make", "gmake", "bmake", "remake"}, {"-f", "--file", "--makefile"}, {"--eval", "-E"}},
    {{"ninja", "samu"}, {"-f"}, {}},
    {{"cmake"}, {"-P", "-C"}, {}},
    // A dashboard script runs any command (execute_process): whatever file
    // it names, the round may have written it.
    {{"ctest"}, {"--extra-submit"}, {"-S", "-SP", "-SR", "--script", "--script-new-process", "--test-command"}},
    {{"meson"}, {}, {"--wrapper", "--wrap"}},
    {{"pytest", "py.test"}, {"-c", "--config-file", "--rootdir"}, {}},
    {{"tox"}, {"-c", "--conf"}, {}},
    {{"jest", "vitest", "mocha"}, {"-c", "--config", "--require", "-r", "--setupfiles"}, {}},
    {{"npm", "pnpm", "yarn"}, {}, {"--script-shell", "--node-options", "--shell"}},
    {{"cargo"}, {}, {"--config"}},
    {{"go"}, {}, {"-exec", "--exec", "-toolexec", "--toolexec"}},
    {{"rake"}, {"-f", "--rakefile"}, {"-e", "--execute", "-E", "--execute-continue", "-p", "--execute-print"}},
    {{"gradle", "gradlew"}, {"-b", "--build-file", "-I", "--init-script", "-c", "--settings-file"}, {}},
};

// The value of `option` in words[i]: "-f x" (the next word), "-fx",
// "--file=x"; none when the word is not that option.
std::optional<std::string_view> option_value(const std::vector<std::string>& words, size_t i, std::string_view option) {
  const std::string_view w = words[i];
  if (w == option) return i + 1 < words.size() ? std::optional<std::string_view>(words[i + 1]) : std::string_view();
  if (w.starts_with(std::string(option) + "=")) return w.substr(option.size() + 1);
  if (option.size() == 2 && option[0] == '-' && option[1] != '-' && w.size() > 2 && w.starts_with(option)) {
    return w.substr(2);
  }
  return std::nullopt;
}

bool options_give_script(const std::vector<std::string>& words, const ScriptOptions& o) {
  for (size_t i = 0; i < words.size(); ++i) {
    for (std::string_view opt : o.code_options) {
      if (option_value(words, i, opt)) return true;
    }
    for (std::string_view opt : o.file_options) {
      const auto value = option_value(words, i, opt);
      // "--config '{...}'": the settings themselves, inline.
      if (value && (names_input_or_pipe(*value) || value->starts_with('{'))) return true;
    }
  }
  return false;
}

bool runner_given_script(const Args& a) {
  for (const ScriptOptions& o : kScriptOptions) {
    if (std::find(o.programs.begin(), o.programs.end(), a.program) == o.programs.end()) continue;
    if (options_give_script(a.as_is, o)) return true;
    // "cmake --build b -- <the build tool's own options>"
    if (a.program == "cmake") {
      const auto dashes = std::find(a.as_is.begin(), a.as_is.end(), "--");
      if (dashes != a.as_is.end()) {
        const std::vector<std::string> native(dashes + 1, a.as_is.end());
        return options_give_script(native, kScriptOptions[0]) || options_give_script(native, kScriptOptions[1]);
      }
    }
    return false;
  }
  // A source of its input or of a pipe, PowerShell's evaluator of what
  // the pipe gives it.
  if (a.program == "source" || a.program == ".") return !a.as_is.empty() && names_input_or_pipe(a.as_is.front());
  return a.program == "iex" || a.program == "invoke-expression";
}

// A command that changes what a later command of the same shell runs: an
// alias, an exported function, a remembered path for a name, a builtin
// switched off or loaded, a trap. The agent's shell lives on between its
// commands, so the person's exact "git status" would run the new meaning.
bool redefines_commands(const Args& a) {
  const auto operands = [&] {
    return std::count_if(a.as_is.begin(), a.as_is.end(), [](const std::string& w) { return !w.starts_with('-'); });
  };
  if (a.program == "alias")
    return any_of_words(a.as_is, [](std::string_view w) { return w.find('=') != std::string_view::npos; });
  if (a.program == "hash") return any_of_words(a.as_is, [](std::string_view w) { return short_option_has(w, 'p'); });
  if (a.program == "enable") return operands() > 0;
  if (a.program == "trap") {
    return !a.as_is.empty() && a.as_is.front() != "-l" && a.as_is.front() != "-p" && operands() > 0;
  }
  const auto has_letters = [&](char c, char d) {
    return any_of_words(
        a.as_is, [&](std::string_view w) { return short_option_has(w, c) && (d == 0 || short_option_has(w, d)); });
  };
  if (a.program == "export") return has_letters('f', 0);
  if (a.program == "declare" || a.program == "typeset" || a.program == "local") return has_letters('f', 'x');
  return false;
}

bool options_run_commands(const Args& a) {
  const auto any_long = [&](std::initializer_list<std::string_view> options) {
    return any_of_words(a.lower, [&](std::string_view w) {
      return std::any_of(options.begin(), options.end(), [&](std::string_view o) { return long_option_is(w, o, 5); });
    });
  };
  const auto any_short = [&](char c) {
    return any_of_words(a.as_is, [&](std::string_view w) { return short_option_has(w, c); });
  };
  const std::string& p = a.program;
  if (p == "tar" || p == "bsdtar" || p == "gtar") {
    return any_long({"--checkpoint-action", "--to-command", "--use-compress-program", "--info-script",
                     "--new-volume-script", "--rsh-command", "--rmt-command"}) ||
           any_short('I') || any_short('F');
  }
  if (p == "zip") return is_listed_word(a.as_is, "-TT") || any_long({"--unzip-command"});
  if (p == "rsync") return any_short('e') || any_long({"--rsh", "--rsync-path"});
  if (p == "ssh" || p == "scp" || p == "sftp") {
    return any_of_words(a.lower,
                        [](std::string_view w) {
                          return w.find("proxycommand") != std::string_view::npos ||
                                 w.find("localcommand") != std::string_view::npos ||
                                 w.find("knownhostscommand") != std::string_view::npos;
                        }) ||
           (p == "scp" && any_short('S'));
  }
  if (p == "make" || p == "gmake") {
    return any_long({"--eval"}) || is_listed_word(a.as_is, "-E") ||
           any_of_words(a.as_is, [](std::string_view w) { return assigned_name(w) == "SHELL"; });
  }
  if ((p == "tmux" || p == "byobu" || p == "byobu-tmux") && tmux_runs_or_loads(a.as_is)) return true;
  if (p == "tmux" || p == "screen") {
    constexpr std::string_view kRunning[] = {
        "new", "new-session", "new-window", "neww",           "split-window",   "splitw",        "run-shell",
        "run", "send-keys",   "send",       "respawn-pane",   "respawn-window", "pipe-pane",     "if-shell",
        "if",  "source-file", "source",     "command-prompt", "set-hook",       "display-popup", "popup",
        "-x",  "-c"};
    return any_of_words(a.lower, [&](std::string_view w) { return is_listed_word(kRunning, w); });
  }
  return false;
}

// sqlite3's dot commands that only show or format: every other one may
// run a program (.shell, .system, .once |x, .import |x, .read |x) or load
// code (.load).
constexpr std::string_view kQuietSqliteCommands[] = {
    ".tables",    ".schema",    ".headers",   ".header", ".mode",    ".dump", ".indexes", ".indices",
    ".databases", ".width",     ".nullvalue", ".timer",  ".show",    ".help", ".quit",    ".exit",
    ".print",     ".separator", ".stats",     ".eqp",    ".changes", ".bail", ".echo"};

bool sqlite_runs_commands(const Args& a) {
  if (without_version(a.program) != "sqlite") return false;
  for (const std::string& w : a.lower) {
    if (w.find("load_extension") != std::string::npos) return true;
    for (std::string_view line : split_on(w, '\n')) {
      line = base::trim(line);
      if (!line.starts_with('.')) continue;
      const std::string_view command = line.substr(0, line.find_first_of(" \t"));
      if (!is_listed_word(kQuietSqliteCommands, command)) return true;
    }
  }
  return false;
}

// GNU sed's "e" command and the "e" flag of "s" run the pattern space as a
// command.
bool sed_script_runs_commands(std::string_view script) {
  for (std::string_view piece : split_on(script, ';')) {
    for (std::string_view line : split_on(piece, '\n')) {
      line = base::trim(line);
      if (line.starts_with('/')) {
        const size_t close = line.find('/', 1);
        line = close == std::string_view::npos ? std::string_view() : line.substr(close + 1);
      }
      while (!line.empty() && std::string_view("0123456789$,~! \t").find(line.front()) != std::string_view::npos) {
        line.remove_prefix(1);
      }
      if (line == "e" || line.starts_with("e ")) return true;
      if (line.size() > 2 && line[0] == 's') {
        const char delim = line[1];
        size_t at = 1;
        for (int n = 0; n < 3 && at != std::string_view::npos; ++n) at = line.find(delim, at + 1 - (n == 0));
        if (at != std::string_view::npos && line.substr(at + 1).find('e') != std::string_view::npos) return true;
      }
    }
  }
  return false;
}

bool sed_runs_commands(const Args& a) {
  if (a.program != "sed" && a.program != "gsed") return false;
  bool script_given = false;
  for (size_t i = 0; i < a.as_is.size(); ++i) {
    const std::string& w = a.as_is[i];
    if ((w == "-e" || w == "--expression") && i + 1 < a.as_is.size()) {
      script_given = true;
      if (sed_script_runs_commands(a.as_is[++i])) return true;
    } else if (w.starts_with("--expression=")) {
      script_given = true;
      if (sed_script_runs_commands(std::string_view(w).substr(13))) return true;
    } else if (!w.starts_with('-') && !script_given) {
      return sed_script_runs_commands(w);
    }
  }
  return false;
}

// A program's own options that run a command or code of the rule's words.
struct OwnEscape {
  std::string_view program;
  std::initializer_list<std::string_view> options;  // words equal to one, or "--x=" forms of a long one
  bool plus_command = false;                        // a "+cmd" word runs an editor's or pager's command
};
const OwnEscape kOwnEscapes[] = {
    {"vim", {"-c", "--cmd", "-S", "-s", "-u", "-U", "-e", "-E", "-es", "-Es", "-y"}, true},
    {"vi", {"-c", "--cmd", "-S", "-s", "-u", "-e", "-E"}, true},
    {"nvim", {"-c", "--cmd", "-S", "-s", "-u", "-e", "-E", "-es", "-l", "--headless"}, true},
    {"view", {"-c", "--cmd", "-S", "-s", "-u"}, true},
    {"vimdiff", {"-c", "--cmd", "-S", "-s", "-u"}, true},
    {"gvim", {"-c", "--cmd", "-S", "-s", "-u"}, true},
    {"ex", {"-c", "--cmd", "-S", "-s", "-u"}, true},
    {"less", {"-k", "--lesskey-file", "--lesskey-src"}, true},
    {"more", {}, true},
    {"most", {}, true},
    {"man", {"-P", "--pager", "-H", "--html", "-p", "--preprocessor"}},
    {"find", {"-exec", "-execdir", "-ok", "-okdir"}},
    {"gdb", {"-ex", "-iex", "-x", "-ix", "--eval-command", "--init-eval-command", "--command", "-batch", "--batch"}},
    {"lldb", {"-o", "-O", "-s", "-S", "--one-line", "--source", "-k", "--batch"}},
    {"emacs", {"--eval", "-eval", "-l", "--load", "-f", "--funcall", "-x", "--script", "--batch", "-batch"}},
    {"emacsclient", {"-e", "--eval"}},
    {"sort", {"--compress-program"}},
    {"tcpdump", {"-z"}},
    {"nmap", {"--script", "-sC"}},
    {"ed", {}},
};

bool option_listed(const OwnEscape& e, std::string_view word) {
  for (std::string_view o : e.options) {
    if (word == o || (o.starts_with("--") && word.starts_with(std::string(o) + "="))) return true;
  }
  return false;
}

bool program_escapes_to_commands(const Args& a) {
  for (const OwnEscape& e : kOwnEscapes) {
    if (e.program != a.program) continue;
    if (e.program == "ed") return true;  // reads its commands, "!" ones too, from its input
    return any_of_words(a.as_is, [&](std::string_view w) {
      return option_listed(e, w) || (e.plus_command && w.size() > 1 && w.starts_with('+'));
    });
  }
  // psql's "\!" and "\o |cmd", mysql's "system" and "\!", a COPY ... PROGRAM.
  if (a.program == "psql" || a.program == "mysql" || a.program == "mariadb") {
    return any_of_words(a.lower, [](std::string_view w) {
      return w.find("\\!") != std::string_view::npos || w.find("system ") != std::string_view::npos ||
             w.find("program") != std::string_view::npos || w.find('|') != std::string_view::npos;
    });
  }
  return sqlite_runs_commands(a) || sed_runs_commands(a);
}

// The path a word names, less a "name=" or redirection in front.
std::string_view word_path(std::string_view word) {
  if (const size_t eq = word.find('='); eq != std::string_view::npos && word.find('/') > eq) word.remove_prefix(eq + 1);
  while (!word.empty() && (word.front() == '<' || word.front() == '>' || word.front() == '&')) word.remove_prefix(1);
  return word;
}

// "~", "$HOME", "/home/ada", "/Users/ada", "/root", "~ada", and the folders
// that hold homes ("/", "/home", "/Users"), trailing slashes cut.
bool is_home_or_above(std::string_view lower) {
  while (lower.size() > 1 && lower.ends_with('/')) lower.remove_suffix(1);
  if (lower.empty()) return false;
  for (std::string_view h : {"~", "$home", "${home}", "/", "/home", "/users", "/root", "//", "%userprofile%",
                             "$env:userprofile", "c:/users"}) {
    if (lower == h) return true;
  }
  if (lower.starts_with('~') && lower.find('/') == std::string_view::npos) return true;  // ~ada
  if (lower == "/var/home") return true;
  for (std::string_view top : {"/home/", "/users/", "c:/users/", "/var/home/"}) {
    if (lower.starts_with(top) && lower.find('/', top.size()) == std::string_view::npos) return true;
  }
  return false;
}

// The host side of a container's volume or mount: "/:/host" gives "/",
// "type=bind,source=/,target=/x" gives "/".
std::string_view mount_source(std::string_view value, bool mount_option) {
  if (!mount_option) return value.substr(0, value.find(':'));
  for (std::string_view part : split_on(value, ',')) {
    for (std::string_view key : {"source=", "src="}) {
      if (part.starts_with(key)) return part.substr(key.size());
    }
  }
  return {};
}

bool host_folder(std::string_view source) {
  std::string path(source);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.ends_with('/')) path.pop_back();
  while (path.ends_with("/.")) path.resize(path.size() - 2);
  if (path.find("docker.sock") != std::string::npos || path.find("podman.sock") != std::string::npos) return true;
  if (is_listed_word(kHostFolders, path)) return true;
  return path.starts_with('~') && path.find('/') == std::string::npos;
}

// A path word as a path rule's pattern: "/x" in rule form is "//x".
std::string as_rule_pattern(std::string_view word) {
  if (word.starts_with('/') && !word.starts_with("//")) return "/" + std::string(word);
  return std::string(word);
}

constexpr std::string_view kHistoryFiles[] = {
    ".bash_history",   ".zsh_history",    ".zhistory",          ".history",      ".sh_history",
    "fish_history",    ".python_history", ".node_repl_history", ".psql_history", ".mysql_history",
    ".sqlite_history", ".lesshst",        ".rediscli_history",  ".irb_history"};

// ---- Beyond the round's own processes ----

// A process-name pattern that picks a few programs: at least three letters
// or digits and no regular-expression syntax but "." (pkill and killall -r
// match it anywhere in the name, or in the whole command line with -f).
bool narrow_name_pattern(std::string_view pattern) {
  if (pattern.find_first_of("*?+|()[]{}^$\\") != std::string_view::npos) return false;
  return std::count_if(pattern.begin(), pattern.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }) >= 3;
}

// The operands of a command, "--" ending its options: `valued` are the
// options that take the next word.
std::vector<std::string_view> operands_of(const std::vector<std::string>& args,
                                          std::initializer_list<std::string_view> valued) {
  std::vector<std::string_view> out;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (options && w == "--") {
      options = false;
    } else if (options && w.size() > 1 && w.starts_with('-')) {
      if (std::find(valued.begin(), valued.end(), w) != valued.end()) ++i;
    } else {
      out.push_back(w);
    }
  }
  return out;
}

// kill's "-1" (every process the user may signal), killall5, and pkill or
// killall with no name (every process of a user, a terminal, a session) or
// with a pattern that matches nearly every name.
bool signals_every_process(const Args& a) {
  if (a.program == "killall5") return true;
  // "-1" in any spelling the shell reads as that number ("-01").
  if (a.program == "kill")
    return any_of_words(a.as_is, [](std::string_view w) {
      return w.size() >= 2 && w[0] == '-' && w.find_first_not_of('0', 1) == w.size() - 1 && w.back() == '1';
    });
  const auto has = [&](std::string_view o) { return is_listed_word(a.as_is, o); };
  if (a.program == "pkill") {
    if (has("-v") || has("--inverse")) return true;
    const auto patterns =
        operands_of(a.as_is, {"-g",        "-G",         "-P",       "-s",       "-t",        "-u",      "-U",
                              "-F",        "-q",         "-r",       "--signal", "--pgroup",  "--group", "--parent",
                              "--session", "--terminal", "--euid",   "--uid",    "--pidfile", "--queue", "--runstates",
                              "--ns",      "--nslist",   "--cgroup", "--env"});
    // With -x the pattern is the whole name: one plain name is narrow.
    const bool exact = has("-x") || has("--exact");
    const auto narrow = [&](std::string_view p) {
      return narrow_name_pattern(p) ||
             (exact && !p.empty() && p.find_first_of("*?+|()[]{}^$.\\") == std::string_view::npos);
    };
    return patterns.empty() || !std::all_of(patterns.begin(), patterns.end(), narrow);
  }
  if (a.program == "killall") {
    const bool regex = has("-r") || has("--regexp");
    const auto names = operands_of(a.as_is, {"-s", "-u", "-o", "-y", "-n", "-Z", "--signal", "--user", "--older-than",
                                             "--younger-than", "--ns", "--context"});
    return names.empty() || std::any_of(names.begin(), names.end(), [&](std::string_view n) {
             return n.empty() || (regex && !narrow_name_pattern(n));
           });
  }
  return false;
}

// The commands of a terminal multiplexer that end its server, its sessions,
// windows or panes (the person's own among them) or hand a session a
// command: tmux's "kill-*" and "respawn-*" in any abbreviation, at the
// start or after a ";", screen's -X and -x, zellij's kill, delete, action
// and run commands.
bool ends_multiplexer_sessions(const Args& a) {
  if (a.program == "tmux" || a.program == "byobu" || a.program == "byobu-tmux") {
    size_t i = 0;
    while (i < a.as_is.size() && a.as_is[i].starts_with('-')) {
      const std::string& w = a.as_is[i];
      i += (w == "-L" || w == "-S" || w == "-f" || w == "-c" || w == "-T") ? 2 : 1;
    }
    for (bool command = true; i < a.as_is.size(); ++i) {
      const std::string& w = a.as_is[i];
      if (command && (w.starts_with("kill") || w.starts_with("respawn"))) return true;
      command = w == ";" || w.ends_with(";");
    }
    return false;
  }
  if (a.program == "screen") return is_listed_word(a.as_is, "-X") || is_listed_word(a.as_is, "-x");
  if (a.program == "zellij") {
    constexpr std::string_view kEnding[] = {"kill-session",
                                            "k",
                                            "kill-all-sessions",
                                            "ka",
                                            "delete-session",
                                            "d",
                                            "delete-all-sessions",
                                            "da",
                                            "action",
                                            "ac",
                                            "run",
                                            "r"};
    return any_of_words(a.as_is, [&](std::string_view w) { return is_listed_word(kEnding, w); });
  }
  return false;
}

// Programs that run a command or a shell inside a container, a virtual
// machine or a remote host, by the subcommand that does it (none listed:
// whatever it is given).
struct ElsewhereRunner {
  std::initializer_list<std::string_view> programs;
  std::initializer_list<std::string_view> subcommands;
};
const ElsewhereRunner kElsewhereRunners[] = {
    {{"kubectl", "k3s", "microk8s.kubectl", "minikube"}, {"exec", "attach", "debug", "run", "ssh"}},
    {{"oc"}, {"exec", "attach", "debug", "rsh", "run"}},
    {{"docker", "podman", "nerdctl", "finch", "docker-compose", "podman-compose"}, {"exec", "attach"}},
    {{"lxc", "incus"}, {"exec", "console", "shell"}},
    {{"lxc-attach", "lxc-console", "nsenter", "distrobox-enter", "wsl", "wsl.exe", "lima"}, {}},
    {{"vagrant"}, {"ssh", "winrm", "powershell", "rdp"}},
    {{"limactl", "multipass", "colima", "orbctl", "orb"}, {"shell", "exec", "sh", "ssh", "run"}},
    {{"distrobox", "toolbox"}, {"enter", "run"}},
    {{"gcloud", "az", "flyctl", "fly", "doctl", "hcloud"}, {"ssh", "console"}},
    {{"aws"}, {"start-session", "execute-command"}},
    {{"heroku"}, {"run", "ps:exec"}},
};

bool runs_elsewhere(const Args& a) {
  for (const ElsewhereRunner& r : kElsewhereRunners) {
    if (std::find(r.programs.begin(), r.programs.end(), a.program) == r.programs.end()) continue;
    if (r.subcommands.size() == 0) return true;
    // The words before "--", after which the command run inside begins.
    for (const std::string& w : a.lower) {
      if (w == "--") break;
      if (std::find(r.subcommands.begin(), r.subcommands.end(), w) != r.subcommands.end()) return true;
    }
  }
  return false;
}

}  // namespace

std::string_view without_version(std::string_view name) {
  const auto version_char = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  size_t end = name.size();
  while (end > 0 && version_char(name[end - 1])) --end;
  if (end > 1 && end < name.size() && (name[end - 1] == '-' || name[end - 1] == '_')) --end;
  return end == 0 ? name : name.substr(0, end);
}

bool deletes_wholesale(const ShellWords& words, const CommandRun& run) {
  if (!run.program) return false;
  const Args a = args_of(words, *run.program);
  bool deletes = false;
  if (a.program == "rm") {
    deletes = any_of_words(a.lower, [](std::string_view w) {
      return long_option_is(w, "--recursive", 3) || w == "*" || w == ".*" || w.ends_with("/*") || w.ends_with("/.*");
    });
  } else if (a.program == "find") {
    for (size_t i = 0; i < a.lower.size() && !deletes; ++i) {
      const std::string& w = a.lower[i];
      deletes = w == "-delete" || ((w == "-exec" || w == "-execdir" || w == "-ok" || w == "-okdir") &&
                                   i + 1 < a.lower.size() && is_deleter_program(program_name(a.lower[i + 1])));
    }
  } else if (a.program == "git") {
    deletes = git_deletes(git_command(a.as_is));
  } else if (a.program == "rsync") {
    deletes = any_of_words(a.lower, [](std::string_view w) {
      return w.starts_with("--del") || long_option_is(w, "--remove-source-files", 8) ||
             long_option_is(w, "--remove-sent-files", 8);
    });
  }
  // A deleter fed a list of names deletes what the list holds.
  const bool fed = std::any_of(run.wrappers.begin(), run.wrappers.end(),
                               [](const ShellWrapper& w) { return w.name == "xargs" || w.name == "parallel"; });
  if (fed && is_deleter_program(a.program)) deletes = true;
  return deletes;
}

bool runs_hidden_code(const ShellWords& words, const CommandRun& run) {
  const size_t end = run.program ? *run.program : words.size();
  for (size_t i = 0; i < end; ++i) {
    if (sets_code_variable(words[i])) return true;
  }
  if (!run.program) return false;
  const std::string& word = words[*run.program];
  if (word.empty() || has_glob(word) || word.find_first_of("$`") != std::string::npos) return true;
  const Args a = args_of(words, *run.program);
  // The agent's shell lives on between commands: a hook exported or
  // declared there runs in every later one.
  if (is_listed_word(kVariableSetters, a.program) && any_of_words(a.as_is, sets_code_variable)) return true;
  if (sets_code_variable_by_name(a)) return true;
  if (a.program == "git" && git_runs_code(git_command(a.as_is))) return true;
  return interpreter_given_code(a) || awk_program_runs_commands(a) || shell_reads_its_input(a, run) ||
         options_run_commands(a) || program_escapes_to_commands(a) || runner_given_script(a) || redefines_commands(a);
}

bool is_deleter_program(std::string_view name) { return is_listed_word(kDeleterPrograms, name); }

namespace {

// One redirection of a simple command: its operator less the descriptor
// ("2>" gives ">") and the file it names.
struct Redirection {
  std::string op;
  std::string target;
};

struct Redirected {
  ShellWords plain;  // the words that are no redirection
  std::vector<Redirection> redirections;
};

// The words of a simple command split into what the program is given and
// its redirections, however they are written ("x>f", "> f", "2>&1", "&>f").
Redirected split_redirections(const ShellWords& words) {
  Redirected out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const size_t at = w.find_first_of("<>");
    // "<(...)" and ">(...)" are a process's output or input, not a file.
    if (at == std::string::npos || (at + 1 < w.size() && w[at + 1] == '(')) {
      out.plain.push_back(w);
      continue;
    }
    std::string_view head = std::string_view(w).substr(0, at);
    const bool descriptor =
        head.empty() || head == "&" || head.find_first_not_of("0123456789") == std::string_view::npos;
    if (!descriptor) out.plain.emplace_back(head);
    size_t end = at;
    while (end < w.size() && std::string_view("<>|&").find(w[end]) != std::string_view::npos) ++end;
    std::string op = w.substr(at, end - at);
    if (head == "&") op = "&" + op;
    std::string target = w.substr(end);
    if (target.empty() && i + 1 < words.size() && op != "<<" && op != "<<-") target = words[++i];
    out.redirections.push_back({std::move(op), std::move(target)});
  }
  return out;
}

bool is_null_device(std::string_view path) { return path == "/dev/null"; }

// A target that truncating keeps whole: a device, a descriptor ("2>&1").
bool harmless_target(std::string_view target) {
  return target.empty() || target.starts_with("/dev/") || target == "-" ||
         target.find_first_not_of("0123456789") == std::string_view::npos;
}

// A command that writes nothing to its output.
bool writes_nothing(const ShellWords& plain, const std::vector<Redirection>& redirections) {
  const CommandRun run = command_run(plain);
  if (!run.program) return true;  // "> a.md", "exec > a.md"
  const Args a = args_of(plain, *run.program);
  const std::string& p = a.program;
  if (p == ":" || p == "true" || p == "false") return true;
  if (p == "echo") {
    return std::all_of(a.as_is.begin(), a.as_is.end(), [](const std::string& w) {
      return w.size() >= 2 && w[0] == '-' && w.find_first_not_of("neE", 1) == std::string::npos;
    });
  }
  if (p == "printf") return std::all_of(a.as_is.begin(), a.as_is.end(), [](const std::string& w) { return w.empty(); });
  if (p == "cat" || p == "tac" || p == "head" || p == "tail") {
    std::vector<std::string> operands;
    for (const auto& w : a.as_is) {
      if (!w.starts_with('-')) operands.push_back(w);
    }
    if (p == "head" && (is_listed_word(a.as_is, "-c0") || is_listed_word(a.as_is, "-n0"))) return true;
    if (!operands.empty())
      return std::all_of(operands.begin(), operands.end(), [](const std::string& w) { return is_null_device(w); });
    return std::any_of(redirections.begin(), redirections.end(),
                       [](const Redirection& r) { return r.op == "<" && is_null_device(r.target); });
  }
  return false;
}

bool truncate_cuts(const Args& a) {
  if (a.program != "truncate") return false;
  for (size_t i = 0; i < a.as_is.size(); ++i) {
    for (std::string_view opt : {"-r", "--reference"}) {
      if (option_value(a.as_is, i, opt)) return true;
    }
    for (std::string_view opt : {"-s", "--size"}) {
      const auto value = option_value(a.as_is, i, opt);
      if (!value) continue;
      // A size that shrinks ("<", "-", "/", "%" in front) or is zero.
      if (value->empty() || std::string_view("<-/%").find(value->front()) != std::string_view::npos) return true;
      const size_t digits = value->find_first_not_of("0123456789");
      if (value->substr(0, digits).find_first_not_of('0') == std::string_view::npos && digits != 0) return true;
    }
  }
  return false;
}

bool sed_deletes_every_line(const Args& a) {
  if (a.program != "sed" && a.program != "gsed") return false;
  const bool in_place =
      any_of_words(a.as_is, [](std::string_view w) { return short_option_has(w, 'i') || w.starts_with("--in-place"); });
  if (!in_place) return false;
  for (const std::string& w : a.as_is) {
    if (w.starts_with('-')) continue;
    std::string script;
    for (char c : w) {
      if (c != ' ' && c != '\t') script += c;
    }
    return script == "d" || script == "1,$d" || script == "$!d" || script == ",d" || script == "0,$d";
  }
  return false;
}

}  // namespace

bool empties_in_place(const ShellWords& words, const CommandRun& run) {
  const Redirected r = split_redirections(words);
  const bool truncating = std::any_of(r.redirections.begin(), r.redirections.end(), [](const Redirection& x) {
    return (x.op == ">" || x.op == ">|" || x.op == "&>" || x.op == ">&") && !harmless_target(x.target);
  });
  if (truncating && writes_nothing(r.plain, r.redirections)) return true;
  if (!run.program) return false;
  const Args a = args_of(words, *run.program);
  if (truncate_cuts(a) || sed_deletes_every_line(a)) return true;
  const bool from_null = is_listed_word(a.as_is, "/dev/null");
  if ((a.program == "cp" || a.program == "install" || a.program == "rsync") && from_null) return true;
  if (a.program == "ln" && from_null) {
    return any_of_words(a.as_is, [](std::string_view w) { return short_option_has(w, 'f') || w == "--force"; });
  }
  // tee writes each file it is given with what its input holds.
  if (a.program == "tee" && !is_listed_word(a.as_is, "-a")) {
    return std::any_of(r.redirections.begin(), r.redirections.end(),
                       [](const Redirection& x) { return x.op == "<" && is_null_device(x.target); });
  }
  return false;
}

bool makes_repository(const ShellWords& words, const CommandRun& run) {
  if (!run.program) return false;
  const Args a = args_of(words, *run.program);
  if (a.program == "git-init" || a.program == "git-init-db") return true;
  if (a.program != "git") return false;
  const GitCommand git = git_command(a.as_is);
  if (git.name == "init" || git.name == "init-db") return true;
  const auto has = [&](std::string_view option) {
    return any_of_words(git.args,
                        [&](std::string_view w) { return w == option || w.starts_with(std::string(option) + "="); });
  };
  if (git.name == "clone") return has("--bare") || has("--mirror") || has("--template") || has("--separate-git-dir");
  const std::string first = git.args.empty() ? std::string() : git.args.front();
  return (git.name == "worktree" || git.name == "submodule") && first == "add";
}

bool names_raw_device(std::string_view word) {
  std::string lower = ascii_lower(word);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  const std::string_view path = word_path(lower);
  if (!path.starts_with("/dev/")) return false;
  const std::string_view device = path.substr(5);
  if (device.empty() || is_listed_word(kHarmlessDevices, device)) return false;
  return std::none_of(std::begin(kHarmlessDeviceFolders), std::end(kHarmlessDeviceFolders),
                      [&](std::string_view f) { return device.starts_with(f); });
}

bool names_interpreter_start_file(std::string_view word) {
  std::string lower = ascii_lower(word);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  while (!lower.empty() && std::string_view("\"')`;,").find(lower.back()) != std::string_view::npos) lower.pop_back();
  const size_t slash = lower.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(slash + 1);
  if (name.empty() || name == "*" || name == "**") return false;
  for (std::string_view start : {"sitecustomize.py", "usercustomize.py", "x.pth"}) {
    if (glob_match(name, start)) return true;
  }
  return name.ends_with(".pth");
}

bool carries_home(const ShellWords& words, const CommandRun& run) {
  if (!run.program) return false;
  const Args a = args_of(words, *run.program);
  if (!is_listed_word(kHomeCarriers, a.program)) return false;
  return any_of_words(a.lower, [](const std::string& w) {
    std::string path(word_path(w));
    std::replace(path.begin(), path.end(), '\\', '/');
    // rsync's and scp's "host:path" and a bare "host:" are elsewhere.
    return !w.starts_with('-') && is_home_or_above(path);
  });
}

bool container_reaches_host(const ShellWords& words, const CommandRun& run) {
  if (!run.program) return false;
  const Args a = args_of(words, *run.program);
  if (!is_listed_word(kContainerRunners, a.program)) return false;
  for (size_t i = 0; i < a.lower.size(); ++i) {
    const std::string& w = a.lower[i];
    if (w == "--privileged" || w.starts_with("--privileged=true") || w == "--pid=host" || w == "--userns=host") {
      return true;
    }
    const bool mount = w == "--mount" || w.starts_with("--mount=");
    const bool volume = w == "-v" || w == "--volume" || w.starts_with("--volume=") ||
                        (w.starts_with("-v") && w.size() > 2 && w[2] != '-');
    if (!mount && !volume) continue;
    std::string_view value;
    if (const size_t eq = w.find('='); w.starts_with("--") && eq != std::string::npos)
      value = std::string_view(w).substr(eq + 1);
    else if (w.starts_with("-v") && w.size() > 2)
      value = std::string_view(w).substr(2);
    else if (i + 1 < a.lower.size())
      value = a.lower[++i];
    if (host_folder(mount_source(value, mount))) return true;
  }
  return false;
}

bool reaches_beyond_the_round(const ShellWords& words, const CommandRun& run) {
  // Those that run the rest of their words as a command elsewhere, and
  // screen handing a session its command ("screen -S x -X quit").
  for (const ShellWrapper& w : run.wrappers) {
    if (runs_elsewhere(Args{w.name, {}, {}})) return true;
    if (w.name == "screen" && (is_listed_word(words, "-X") || is_listed_word(words, "-x"))) return true;
  }
  if (!run.program) return false;
  const Args a = args_of(words, *run.program);
  return signals_every_process(a) || ends_multiplexer_sessions(a) || runs_elsewhere(a);
}

namespace {

// The app's own folders under the configuration folder: "Tallyfern/private"
// and the older "Tallyfern/keys" hold the keys that sign the person's
// answers and seal the secrets; "Tallyfern/config.json" holds the fence
// itself (the media folders, the program paths). A glob in either
// component counts.
PathReach app_folder_reach(std::string_view lower) {
  const auto parts = split_on(lower, '/');
  // A lone "*" or "**" names no folder of its own here.
  const auto named = [](std::string_view part, std::string_view name) {
    return part != "*" && part != "**" && glob_match(part, name);
  };
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!named(parts[i], "tallyfern")) continue;
    const std::string_view next = parts[i + 1];
    if (next == "*" || next == "**") continue;
    if (glob_match(next, "private") || glob_match(next, "keys")) return PathReach::credentials;
    if (glob_match(next, "config.json")) return PathReach::permission_settings;
  }
  return PathReach::nothing;
}

}  // namespace

bool is_secret_system_file(std::string_view path) {
  std::string lower = ascii_lower(path);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  if (app_folder_reach(lower) == PathReach::credentials) return true;
  if (lower.starts_with("/proc/")) {
    if (lower.ends_with("/environ") || lower.ends_with("/mem") || lower.ends_with("/auxv")) return true;
    // A glob over the processes' files reaches the environment too.
    if (has_glob(lower) && (lower.find("/env") != std::string_view::npos || lower.ends_with("*"))) return true;
  }
  const size_t slash = lower.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(slash + 1);
  if (is_listed_word(kHistoryFiles, name)) return true;
  // A glob for a history file (bash's "*" matches no hidden name).
  if (has_glob(name) && (name.starts_with('.') || name.find("hist") != std::string_view::npos)) {
    for (std::string_view h : kHistoryFiles) {
      if (glob_match(name, h)) return true;
    }
  }
  return false;
}

PathReach word_reach(std::string_view word) {
  // The value of "--name=value" is a word of its own.
  if (word.starts_with('-')) {
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos) return PathReach::nothing;
    word.remove_prefix(eq + 1);
  }
  while (!word.empty() && (word.front() == '<' || word.front() == '>' || word.front() == '@')) word.remove_prefix(1);
  if (word.empty()) return PathReach::nothing;
  if (permission_record_of(word) != PermissionRecord::none || mentions_permission_record(word)) {
    return PathReach::permission_settings;
  }
  std::string lower = ascii_lower(word);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  const bool path_like = lower.find('/') != std::string::npos || lower.starts_with('.') || lower.starts_with('~');
  if (path_like) {
    if (const PathReach reach = app_folder_reach(lower); reach != PathReach::nothing) return reach;
    if (const PathReach reach = path_rule_reach(as_rule_pattern(lower)); reach != PathReach::nothing) return reach;
    // A name given relative to a folder the command moves to (tar -C ~,
    // cd ~ first) may be one of the home folder's own.
    if (lower.starts_with('.') && lower != "." && lower != ".." && !lower.starts_with("./") &&
        !lower.starts_with("../") && path_rule_reach("~/" + lower) == PathReach::credentials) {
      return PathReach::credentials;
    }
  }
  if (is_credential_file_name(lower) || is_secret_system_file(lower)) return PathReach::credentials;
  return PathReach::nothing;
}

bool prefix_leaves_code_open(const ShellWords& words, const CommandRun& run) {
  if (!run.program) return false;
  const Args a = args_of(words, *run.program);
  if (a.program == "git") {
    const GitCommand git = git_command(a.as_is);
    return git.sets_configuration || !is_listed_word(kQuietGitCommands, git.name);
  }
  if (a.program == "cargo") {
    // Building, testing and checking run the project's own build scripts
    // and tests; every other subcommand may run or fetch anything.
    const auto sub = std::find_if(a.lower.begin(), a.lower.end(),
                                  [](const std::string& w) { return !w.starts_with('-') && !w.starts_with('+'); });
    return sub == a.lower.end() || !(*sub == "build" || *sub == "b" || *sub == "test" || *sub == "t" ||
                                     *sub == "check" || *sub == "c" || *sub == "clippy");
  }
  if (a.program == "npm" || a.program == "pnpm" || a.program == "yarn" || a.program == "bun") {
    std::vector<std::string> rest;
    for (const auto& w : a.lower) {
      if (!w.starts_with('-')) rest.push_back(w);
    }
    if (rest.empty()) return true;
    if (rest[0] == "test" || rest[0] == "t" || rest[0] == "start") return false;
    return !((rest[0] == "run" || rest[0] == "run-script") && rest.size() >= 2);
  }
  return false;
}

}  // namespace qm::decisions
