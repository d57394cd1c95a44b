#include "decisions/round_permission.h"

#include <algorithm>
#include <array>

#include "codec/json_writer.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/never_read.h"
#include "decisions/permission_grants.h"
#include "decisions/rule_paths.h"
#include "decisions/shell_expand.h"
#include "decisions/shell_rule_checks.h"
#include "decisions/shell_words.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

using base::ascii_lower;
using base::trim;

constexpr std::array<std::string_view, 8> kPathTools = {"LS",   "Read",  "Glob",      "Grep",
                                                        "Edit", "Write", "MultiEdit", "NotebookEdit"};

// Programs that run any command or code they are given: a wildcard rule for
// one of them allows everything. Compared by `program_name` and also with a
// version suffix dropped ("python3.12", "lua5.4").
constexpr std::string_view kRunAnything[] = {
    // shells and evaluators
    "bash", "sh", "zsh", "fish", "dash", "ksh", "mksh", "ash", "yash", "rbash", "csh", "tcsh", "pwsh", "powershell",
    "cmd", "eval", "exec", "env", "xargs", "iex", "invoke-expression", "osascript", "busybox", "toybox",
    // interpreters
    "python", "pypy", "node", "nodejs", "deno", "bun", "ruby", "irb", "perl", "php", "lua", "luajit", "tclsh", "wish",
    "expect", "julia", "rscript", "r", "guile", "racket", "ipython", "jshell", "awk", "gawk", "mawk", "nawk", "sed",
    "gdb", "lldb",
    // editors with a command prompt
    "vi", "vim", "nvim", "view", "ex", "ed", "emacs", "emacsclient", "nano", "pico", "micro", "kak", "hx",
    // programs that run a command line they are given
    "tmux", "screen", "script", "systemd-run", "watch", "parallel", "find", "ssh", "docker",
    // package runners and builders that run what they fetch ("git",
    // "npm" and "cargo" are judged by their subcommand)
    "npx", "bunx", "pnpx", "uv", "uvx", "pipx", "poetry", "go"};

// Programs that, with the rest of their words left open, write any file,
// archive any folder or send and fetch anything over the network.
constexpr std::string_view kOpenEnded[] = {
    "cp",    "mv",    "install", "ln",  "tee",  "dd",     "truncate", "chmod", "chown", "chgrp", "tar",   "bsdtar",
    "zip",   "unzip", "7z",      "7za", "cpio", "patch",  "rsync",    "curl",  "wget",  "nc",    "ncat",  "netcat",
    "socat", "scp",   "sftp",    "ftp", "lftp", "telnet", "aria2c",   "http",  "https", "xh",    "rclone"};

constexpr std::string_view kSettingsMarkers[] = {
    ".claude/settings", "settings.local.json",     ".claude.json",          "~/.claude/", "~/.claude)", ".claude/**",
    ".claude/hooks",    "never-read-applied.json", "round-permissions.json"};

constexpr std::string_view kCredentialMarkers[] = {
    "/.ssh", "~/.ssh", " .ssh", "library/keychains", ".gnupg", "/.local/share/keyrings", ".password-store"};

constexpr std::string_view kKeychainCommands[] = {"find-generic-password", "find-internet-password", "dump-keychain",
                                                  "export", "unlock-keychain"};

// Programs that run a command or a shell as the administrator, under the
// names the systems and their desktops give them.
constexpr std::string_view kAdministratorPrograms[] = {
    "su",         "doas",      "runas", "gsudo",  "pkexec", "sudoedit",   "run0",  "sudo-rs", "sudo.ws", "please",
    "pleaseedit", "pfexec",    "dzdo",  "pbrun",  "ksu",    "calife",     "super", "gksu",    "gksudo",  "kdesu",
    "kdesudo",    "lxqt-sudo", "lxsu",  "lxsudo", "beesu",  "su-to-root", "sux",   "sesu",    "sudosh"};

// Shell texts nested deeper than this (sh -c "sh -c '...'") are not looked into.
constexpr int kMaxScriptDepth = 8;

template <class List>
bool contains(const List& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool is_shell_tool(std::string_view tool) { return tool == "Bash" || tool == "PowerShell"; }

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    if (d.bad || d.cp < 0x20 || d.cp == 0x7F || (d.cp >= 0x80 && d.cp <= 0x9F) || d.cp == 0x2028 || d.cp == 0x2029) {
      return true;
    }
    i += d.len;
  }
  return false;
}

std::string_view strip_suffix_repeatedly(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view trimmed = trim(v->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool runs_anything(std::string_view name) {
  return contains(kRunAnything, name) || contains(kRunAnything, without_version(name));
}

PermissionVerdict reach_verdict(PathReach reach) {
  switch (reach) {
    case PathReach::permission_settings:
      return PermissionVerdict::permission_settings;
    case PathReach::credentials:
      return PermissionVerdict::credentials;
    case PathReach::nothing:
      break;
  }
  return PermissionVerdict::fine;
}

PermissionVerdict path_protected(std::string_view path) {
  if (const auto v = reach_verdict(path_rule_reach(path)); v != PermissionVerdict::fine) return v;
  // A file of keys or tokens by its name (".npmrc", ".env", "id_ed25519"),
  // a shell history, a process's environment.
  return reach_verdict(word_reach(path.starts_with("//") ? path.substr(1) : path));
}

// True when `text` holds `name` as a whole path: after the start, a "/",
// "~", white space, a quote, "=", "(" or ":", and before the end, a "/",
// white space, a quote or one of ")`;|&>*,".
bool mentions_path_name(std::string_view text, std::string_view name) {
  for (size_t pos = 0; (pos = text.find(name, pos)) != std::string_view::npos; ++pos) {
    const bool left = pos == 0 || std::string_view("/~ \t\n'\"=(:").find(text[pos - 1]) != std::string_view::npos;
    const size_t end = pos + name.size();
    const bool right =
        end == text.size() || std::string_view("/ \t\n'\")`;|&>*,").find(text[end]) != std::string_view::npos;
    if (left && right) return true;
  }
  return false;
}

// Step 2 for a text that is not a path rule: a command, a request's path, or
// a rule of another tool.
PermissionVerdict protected_mentions(std::string_view text) {
  static const auto kCredentials = credential_folders();
  std::string copy = ascii_lower(text);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  for (std::string_view marker : kSettingsMarkers) {
    if (copy.find(marker) != std::string::npos) return PermissionVerdict::permission_settings;
  }
  if (copy.ends_with("~/.claude") || mentions_path_name(copy, ".claude/")) {
    return PermissionVerdict::permission_settings;
  }
  for (std::string_view marker : kCredentialMarkers) {
    if (copy.find(marker) != std::string::npos) return PermissionVerdict::credentials;
  }
  if (copy.starts_with(".ssh")) return PermissionVerdict::credentials;
  for (std::string_view folder : kCredentials) {
    if (folder != ".config" && mentions_path_name(copy, ascii_lower(folder))) return PermissionVerdict::credentials;
  }
  if (copy.find("security ") != std::string::npos) {
    for (std::string_view cmd : kKeychainCommands) {
      if (copy.find(cmd) != std::string::npos) return PermissionVerdict::credentials;
    }
  }
  if (copy.find("secret-tool ") != std::string::npos &&
      (copy.find("lookup") != std::string::npos || copy.find("search") != std::string::npos)) {
    return PermissionVerdict::credentials;
  }
  return PermissionVerdict::fine;
}

// ---- Shell rules ----

// The program word of a rule may not be left open: a glob or an expansion
// there could name any program.
bool open_program_word(std::string_view word) {
  return word.empty() || has_glob(word) || word.find_first_of("$`") != std::string_view::npos;
}

// Step 1 for a shell rule with a wildcard: the rule is too broad when it
// holds control syntax, when the wildcard stands where the program goes
// (after wrappers only, or in the program word), or when the program or a
// wrapper runs anything it is given or deletes what it is given.
bool shell_wildcard_too_broad(std::string_view content, std::string_view words_text) {
  if (has_shell_control(content)) return true;
  // Its first word as written, for a Windows path whose "\" the shell
  // would read as escapes ("C:\Windows\System32\cmd.exe").
  const auto written = split_white_space(words_text);
  if (!written.empty() && runs_anything(program_name(written.front()))) return true;
  const auto commands = shell_commands_run(words_text);
  if (!commands || commands->size() != 1) return true;
  const ShellWords& words = commands->front();
  const CommandRun run = command_run(words);
  for (const auto& w : run.wrappers) {
    if (runs_anything(w.name)) return true;
  }
  if (!run.program || run.script) return true;
  const std::string& word = words[*run.program];
  if (open_program_word(word)) return true;
  const std::string name = program_name(word);
  // A deleter with a wildcard could add the recursive option and reach any folder.
  return runs_anything(name) || is_deleter_program(name) || contains(kOpenEnded, name) ||
         prefix_leaves_code_open(words, run);
}

// "mcp__<server>__<tool>": one tool of one server. A server's name alone
// ("mcp__tallyfern") or a pattern grants every tool it has.
bool is_one_server_tool(std::string_view name) {
  if (!name.starts_with("mcp__") || has_glob(name)) return false;
  const std::string_view rest = name.substr(5);
  const size_t cut = rest.find("__");
  return cut != std::string_view::npos && cut > 0 && cut + 2 < rest.size();
}

// "domain:<host>" naming one host, no pattern.
bool is_one_domain(std::string_view content) {
  if (!content.starts_with("domain:")) return false;
  const std::string_view host = content.substr(7);
  return !host.empty() && host.find_first_of("*?[/ ") == std::string_view::npos;
}

PermissionVerdict rule_shape(std::string_view rule) {
  // A rule that holds a control character or line break would show on a
  // card as something other than what is written.
  if (has_control_character(rule)) return PermissionVerdict::too_broad;
  const RuleParts parts = split_rule_text(rule);
  if (!parts.content) return is_one_server_tool(parts.tool) ? PermissionVerdict::fine : PermissionVerdict::too_broad;
  const std::string_view trimmed = trim(*parts.content);
  if (parts.tool == "WebFetch" && !is_one_domain(trimmed)) return PermissionVerdict::too_broad;
  std::string_view core = strip_suffix_repeatedly(trimmed, ":*");
  core = strip_suffix_repeatedly(core, " *");
  while (core.ends_with('*')) core.remove_suffix(1);
  core = trim(core);
  if (core.empty()) return PermissionVerdict::too_broad;

  if (contains(kPathTools, parts.tool)) {
    std::string_view p = core;
    while (p.ends_with('/')) p.remove_suffix(1);
    p = strip_suffix_repeatedly(p, "/**");
    while (p.ends_with('/')) p.remove_suffix(1);
    if (p.empty()) return PermissionVerdict::too_broad;
    const std::string lower = ascii_lower(p);
    for (std::string_view home : {"/", "~", "$home", "//home", "//users", "/c:/users", "//root"}) {
      if (lower == home) return PermissionVerdict::too_broad;
    }
    if (lower.size() == 3 && lower[0] == '/' && lower[2] == ':') return PermissionVerdict::too_broad;
    const bool home_like = lower.starts_with("//users/") || lower.starts_with("//home/") ||
                           (lower.size() > 9 && lower.starts_with("/c:/users/"));
    if (home_like && std::count(lower.begin(), lower.end(), '/') == 3) return PermissionVerdict::too_broad;
    if (path_rule_names_home_or_above(trimmed)) return PermissionVerdict::too_broad;
  } else if (is_shell_tool(parts.tool) && trimmed.find('*') != std::string_view::npos) {
    // The words up to the wildcard, a "*" inside the last word kept: "py*"
    // could name any program.
    std::string_view words = strip_suffix_repeatedly(trimmed, ":*");
    words = trim(strip_suffix_repeatedly(words, " *"));
    if (shell_wildcard_too_broad(trimmed, words)) return PermissionVerdict::too_broad;
  }
  return PermissionVerdict::fine;
}

// sudo's target user is root: "root", uid 0, the "#-1" and "#4294967295"
// forms that sudo has read as uid 0, and a user left to an expansion.
bool is_root_user(std::string_view user) {
  // A user given by an expansion could be anyone, root too.
  if (user == "root" || user.find_first_of("$`") != std::string_view::npos) return true;
  if (user.starts_with('#')) user.remove_prefix(1);
  if (user == "-1" || user == "4294967295") return true;
  return !user.empty() && user.find_first_not_of('0') == std::string_view::npos;
}

PermissionVerdict administrator_part(const ShellWords& words, const CommandRun& run) {
  for (const auto& w : run.wrappers) {
    if (contains(kAdministratorPrograms, w.name)) return PermissionVerdict::administrator;
    if (w.name == "sudo" && (w.login_shell || !w.user || is_root_user(*w.user))) {
      return PermissionVerdict::administrator;
    }
  }
  if (run.program && contains(kAdministratorPrograms, program_name(words[*run.program]))) {
    return PermissionVerdict::administrator;
  }
  // The system's service manager runs its units and shells as root unless
  // told to use the person's own.
  const bool system_manager = std::find(words.begin(), words.end(), "--user") == words.end();
  for (const auto& w : run.wrappers) {
    if (w.name == "systemd-run" && system_manager) return PermissionVerdict::administrator;
  }
  if (run.program) {
    const std::string program = program_name(words[*run.program]);
    if (program == "systemd-run" && system_manager) return PermissionVerdict::administrator;
    // machinectl's shell and login open a root shell on the host by default.
    if (program == "machinectl") {
      for (size_t i = *run.program + 1; i < words.size(); ++i) {
        if (words[i] == "shell" || words[i] == "login") return PermissionVerdict::administrator;
      }
    }
  }
  return PermissionVerdict::fine;
}

PermissionVerdict destructive_part(const ShellWords& words, const CommandRun& run) {
  if (!run.program) return PermissionVerdict::fine;
  const std::string program = program_name(words[*run.program]);
  std::vector<std::string> args;
  for (size_t i = *run.program + 1; i < words.size(); ++i) args.push_back(ascii_lower(words[i]));
  const auto any_arg = [&](auto pred) { return std::any_of(args.begin(), args.end(), pred); };
  bool destructive = false;
  if (program == "rm") {
    destructive = any_arg([](std::string_view w) {
      return w == "--recursive" ||
             (w.starts_with('-') && !w.starts_with("--") && w.find('r') != std::string_view::npos);
    });
  } else if (program == "rd" || program == "ri" || program == "del" || program == "rmdir" || program == "remove-item") {
    destructive = any_arg([](std::string_view w) { return (w.size() >= 2 && w.starts_with("-r")) || w == "/s"; });
  } else if (program == "find") {
    destructive = any_arg([](std::string_view w) { return w == "-delete"; });
  } else if (program == "diskutil") {
    destructive = any_arg([](std::string_view w) {
      return w.starts_with("erase") || w.starts_with("zero") || w.starts_with("partition") ||
             w.starts_with("secureerase");
    });
  } else {
    for (std::string_view p :
         {"dd",         "mkfs",          "shred",      "fdisk",     "format",    "wipefs", "diskpart",
          "clear-disk", "format-volume", "blkdiscard", "sfdisk",    "sgdisk",    "gdisk",  "cfdisk",
          "parted",     "mkswap",        "wipe",       "badblocks", "hdparm",    "nvme",   "sg_format",
          "zpool",      "lvremove",      "vgremove",   "pvremove",  "cryptsetup"}) {
      destructive = destructive || program == p;
    }
    destructive = destructive || program.starts_with("mkfs.");
  }
  return destructive ? PermissionVerdict::destructive : PermissionVerdict::fine;
}

using PartTest = PermissionVerdict (*)(const ShellWords&, const CommandRun&);

// One test over every simple command a shell text runs, scripts given to a
// shell (sh -c '...') included. A text nested too deep to read is too broad:
// what it runs is not known.
PermissionVerdict each_command(std::string_view text, PartTest test, bool as_written = true, int depth = 0) {
  auto commands = shell_commands_run(text);
  if (!commands) return PermissionVerdict::too_broad;
  for (ShellWords& words : *commands) {
    auto expanded = expand_brace_words(words);
    if (!expanded) return PermissionVerdict::too_broad;  // more words than may be read
    words = std::move(*expanded);
  }
  // The words as written, split at white space, are judged too: a Windows
  // path's "\" is a separator there, not an escape.
  ShellWords written;
  if (as_written) {
    for (std::string_view w : split_white_space(text)) written.emplace_back(w);
  }
  if (!written.empty()) commands->push_back(std::move(written));
  for (const ShellWords& words : *commands) {
    const CommandRun run = command_run(words);
    if (const auto v = test(words, run); v != PermissionVerdict::fine) return v;
    if (!run.script) continue;
    if (depth >= kMaxScriptDepth) return PermissionVerdict::too_broad;
    if (const auto v = each_command(*run.script, test, as_written, depth + 1); v != PermissionVerdict::fine) {
      return v;
    }
  }
  return PermissionVerdict::fine;
}

PermissionVerdict words_reach(const ShellWords& words, const CommandRun&) {
  for (const std::string& w : words) {
    if (const auto v = reach_verdict(word_reach(w)); v != PermissionVerdict::fine) return v;
  }
  return PermissionVerdict::fine;
}

PermissionVerdict home_carried(const ShellWords& words, const CommandRun& run) {
  return carries_home(words, run) ? PermissionVerdict::credentials : PermissionVerdict::fine;
}

// The strings xargs replaces with what it reads (-I R, -IR, --replace=R,
// and -i or --replace for "{}"), given in the words before the program.
std::vector<std::string> xargs_replace_strings(const ShellWords& words, size_t end) {
  std::vector<std::string> strings;
  for (size_t i = 0; i < end; ++i) {
    const std::string& w = words[i];
    if (w == "-I" && i + 1 < end) {
      strings.push_back(words[++i]);
    } else if (w.starts_with("-I") && w.size() > 2) {
      strings.push_back(w.substr(2));
    } else if (w.starts_with("--replace=") && w.size() > 10) {
      strings.push_back(w.substr(10));
    } else if (w == "-i" || w == "--replace") {
      strings.emplace_back("{}");
    } else if (w.starts_with("-i") && w.size() > 2 && !w.starts_with("--")) {
      strings.push_back(w.substr(2));
    }
  }
  return strings;
}

// xargs and parallel run their command with words they read (from a file,
// their input, or after ":::"). A shell or a program that runs any code it
// is given takes those words as its code; a program word they fill in is a
// program named by what they read; parallel with no command runs each line
// it reads, and hands a command with shell syntax to a shell.
bool runs_what_it_reads(const ShellWords& words, const CommandRun& run) {
  bool reader = false;
  bool parallel = false;
  bool wrapper_after = false;  // xargs nice, xargs env: what is read names the program
  for (const ShellWrapper& w : run.wrappers) {
    if (w.name == "xargs" || w.name == "parallel") {
      reader = true;
      parallel = parallel || w.name == "parallel";
      wrapper_after = false;
    } else if (reader) {
      wrapper_after = true;
    }
  }
  if (!reader) return false;
  if (!run.program) return parallel || wrapper_after;
  const std::string& word = words[*run.program];
  if (word.starts_with(":::")) return true;  // parallel's arguments, with no command before them
  if (word.find('{') != std::string::npos) return true;
  for (const std::string& replaced : xargs_replace_strings(words, *run.program)) {
    if (!replaced.empty() && word.find(replaced) != std::string::npos) return true;
  }
  if (parallel && word.find_first_of(" \t\n;|&$`<>()*?[]\\'\"") != std::string::npos) return true;
  const std::string name = program_name(word);
  if (runs_anything(name) || is_shell_program(name)) return true;
  // What it reads comes after the program's words, as a rule's wildcard
  // does (parallel reads nothing where its arguments follow ":::" alone):
  // only a program harmless with any words after its own may run so.
  bool reads = !parallel;
  if (parallel) {
    bool given = false;
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      given = given || w == ":::" || w == ":::+";
      reads = reads || w == "::::" || w == "::::+" || w == "-a" || w.starts_with("--arg-file") ||
              (w.starts_with("-a") && i < *run.program);
    }
    reads = reads || !given;
  }
  const ShellWords own(words.begin() + static_cast<std::ptrdiff_t>(*run.program), words.end());
  return reads && !harmless_prefix(own, command_run(own));
}

PermissionVerdict hidden_code(const ShellWords& words, const CommandRun& run) {
  return runs_hidden_code(words, run) || runs_what_it_reads(words, run) ? PermissionVerdict::too_broad
                                                                        : PermissionVerdict::fine;
}

// True when the text defines a shell function ("git() { ...; }", "function
// ls { ...; }"), in itself or in a script it hands to eval or a shell. The
// agent's shell lives on between commands: a function named like a command
// changes what the person's exact rules run later.
bool defines_function(std::string_view text, int depth = 0) {
  for (const ShellWords& words : shell_segments(text)) {
    size_t i = 0;
    while (i < words.size() &&
           (words[i] == "!" || words[i] == "{" || words[i] == "then" || words[i] == "do" || words[i] == "else")) {
      ++i;
    }
    if (i >= words.size()) continue;
    const std::string& first = words[i];
    if (first == "function") return true;
    if (const size_t paren = first.find("()"); paren != std::string::npos && paren > 0) return true;
    if (i + 1 < words.size() && words[i + 1].starts_with("()")) return true;
    const CommandRun run = command_run(words);
    if (run.script && depth < kMaxScriptDepth && defines_function(*run.script, depth + 1)) return true;
  }
  return false;
}

// The files a download writes: curl's -o and --output, wget's -O and
// --output-document, their remote-name forms (the URL's last part), and
// what a redirection of their output names.
std::vector<std::string> downloaded_files(const ShellWords& words, const CommandRun& run) {
  std::vector<std::string> files;
  if (!run.program) return files;
  const std::string program = program_name(words[*run.program]);
  const bool curl = program == "curl";
  const bool wget = program == "wget";
  if (!curl && !wget && program != "aria2c" && program != "fetch" && program != "http" && program != "xh") return files;
  bool remote_name = wget;
  std::string url;
  for (size_t i = *run.program + 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool takes_file =
        (curl && (w == "-o" || w == "--output")) || (wget && (w == "-O" || w == "--output-document"));
    if (takes_file && i + 1 < words.size()) {
      files.push_back(words[++i]);
      remote_name = false;
    } else if (w.starts_with("--output=") || w.starts_with("--output-document=")) {
      files.push_back(w.substr(w.find('=') + 1));
      remote_name = false;
    } else if ((curl && w.starts_with("-o") && w.size() > 2) || (wget && w.starts_with("-O") && w.size() > 2)) {
      files.push_back(w.substr(2));
      remote_name = false;
    } else if (curl && (w == "-O" || w == "--remote-name")) {
      remote_name = true;
    } else if (w.find("://") != std::string::npos) {
      url = w;
    } else if (const size_t gt = w.find('>'); gt != std::string::npos) {
      if (gt + 1 < w.size()) {
        files.push_back(w.substr(gt + 1 + (w[gt + 1] == '>' ? 1 : 0)));
      } else if (i + 1 < words.size()) {
        files.push_back(words[++i]);
      }
    }
  }
  if (remote_name && !url.empty()) {
    const std::string_view path = std::string_view(url).substr(0, url.find_first_of("?#"));
    files.emplace_back(path.substr(path.rfind('/') + 1));
  }
  return files;
}

std::string_view last_part(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when a later command of the text runs a file an earlier one
// downloaded ("curl -o i.sh URL && sh i.sh"): the download is the code, and
// the rule shows only where it comes from.
bool runs_what_it_downloads(std::string_view text) {
  const auto commands = shell_commands_run(text);
  if (!commands) return false;
  std::vector<std::string> fetched;
  for (const ShellWords& words : *commands) {
    const CommandRun run = command_run(words);
    if (run.program && !fetched.empty()) {
      // The program itself, or the first operand of the program that runs it.
      std::vector<std::string_view> run_files{last_part(words[*run.program])};
      for (size_t i = *run.program + 1; i < words.size(); ++i) {
        if (words[i].starts_with('-')) continue;
        run_files.push_back(last_part(words[i]));
        break;
      }
      for (std::string_view file : run_files) {
        if (std::any_of(fetched.begin(), fetched.end(), [&](const std::string& f) { return last_part(f) == file; })) {
          return true;
        }
      }
    }
    for (std::string& f : downloaded_files(words, run)) {
      if (!last_part(f).empty()) fetched.push_back(std::move(f));
    }
  }
  return false;
}

// What a shell text does once the shell has read it: the files its words
// reach and code it runs that the text does not show. Asked after the
// administrator and deletion tests, so those keep their own verdicts. A
// command that asks a tool for a secret ("gh auth token") stays one the
// person may allow exactly, on a card of its own.
PermissionVerdict read_command_test(std::string_view pattern) {
  if (const auto v = each_command(pattern, words_reach, false); v != PermissionVerdict::fine) return v;
  if (const auto v = each_command(pattern, home_carried); v != PermissionVerdict::fine) return v;
  if (defines_function(pattern) || runs_what_it_downloads(pattern)) return PermissionVerdict::too_broad;
  return each_command(pattern, hidden_code, false);
}

PermissionVerdict administrator_test(std::string_view pattern) {
  if (const auto v = each_command(pattern, administrator_part); v != PermissionVerdict::fine) return v;
  const std::string lower = ascii_lower(pattern);
  if (lower.find("start-process") != std::string::npos && lower.find("-verb runas") != std::string::npos) {
    return PermissionVerdict::administrator;
  }
  return PermissionVerdict::fine;
}

PermissionVerdict destructive_test(std::string_view pattern) {
  if (const auto v = each_command(pattern, destructive_part); v != PermissionVerdict::fine) return v;
  return each_command(
      pattern,
      [](const ShellWords& words, const CommandRun& run) {
        return deletes_wholesale(words, run) || empties_in_place(words, run) ? PermissionVerdict::destructive
                                                                             : PermissionVerdict::fine;
      },
      false);
}

constexpr std::string_view kEditTools[] = {"Edit", "Write", "MultiEdit", "NotebookEdit"};

PermissionVerdict never_granted_part(const ShellWords& words, const CommandRun& run) {
  return never_granted(words, run) ? PermissionVerdict::too_broad : PermissionVerdict::fine;
}

// The last step: a rule the objections let through is fine only as a grant
// of a known harmless shape.
bool granted_shape(std::string_view rule, const std::optional<PermissionVault>& vault) {
  const RuleParts parts = split_rule_text(rule);
  if (!parts.content) return true;  // one tool of one server (the shape step saw to that)
  const std::string_view content = trim(*parts.content);
  if (is_shell_tool(parts.tool)) {
    if (content.find('*') == std::string_view::npos) {
      return each_command(content, never_granted_part) == PermissionVerdict::fine;
    }
    std::string_view words = strip_suffix_repeatedly(content, ":*");
    words = trim(strip_suffix_repeatedly(words, " *"));
    const auto commands = shell_commands_run(words);
    if (!commands || commands->size() != 1) return false;
    const CommandRun run = command_run(commands->front());
    return harmless_prefix(commands->front(), run) && !never_granted(commands->front(), run);
  }
  if (parts.tool == "WebFetch") return !private_host(content.substr(content.find(':') + 1));
  // A device or an interpreter's start file is no note, in a note folder or not.
  if (names_raw_device(content.starts_with("//") ? content.substr(1) : content)) return false;
  if (contains(kEditTools, parts.tool)) return in_note_folder(content, vault) && !names_interpreter_start_file(content);
  if (contains(kPathTools, parts.tool)) return !has_glob(content) || names_one_folder(content);
  return content.find('*') == std::string_view::npos;
}

const json::Value* allow_list(const json::Value& settings) {
  const json::Value* permissions = settings.find("permissions");
  if (!permissions) return nullptr;
  const json::Value* allow = permissions->find("allow");
  return allow && allow->is_array() ? allow : nullptr;
}

bool array_has_string(const json::Value& array, std::string_view text) {
  return std::any_of(array.as_array().begin(), array.as_array().end(),
                     [&](const json::Value& v) { return v.is_string() && v.as_string() == text; });
}

// Replaces the value that starts at `from` (up to white space, a quote or
// one of `stops`) with a mask; answers where the scan goes on.
size_t mask_value(std::string& text, size_t from, std::string_view stops) {
  if (from < text.size() && (text[from] == '"' || text[from] == '\'')) {
    const size_t close = text.find(text[from], from + 1);
    const size_t end = close == std::string::npos ? text.size() : close;
    if (end == from + 1) return end;
    text.replace(from + 1, end - from - 1, "***");
    return from + 4;
  }
  size_t end = from;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"' &&
         text[end] != '\'' && stops.find(text[end]) == std::string_view::npos) {
    ++end;
  }
  if (end == from) return from;
  text.replace(from, end - from, "***");
  return from + 3;
}

}  // namespace

std::string_view permission_verdict_reason(PermissionVerdict verdict) {
  switch (verdict) {
    case PermissionVerdict::too_broad:
      return "it would allow every command or every file";
    case PermissionVerdict::administrator:
      return "it runs as the administrator";
    case PermissionVerdict::destructive:
      return "it deletes folders or erases disks";
    case PermissionVerdict::credentials:
      return "it touches SSH keys, keychains or GnuPG";
    case PermissionVerdict::permission_settings:
      return "it touches the permission settings themselves";
    case PermissionVerdict::fine:
      break;
  }
  return "";
}

std::vector<std::string> suggested_allow_rules(const json::Value& suggestions) {
  std::vector<std::string> rules;
  if (!suggestions.is_array()) return rules;
  for (const json::Value& s : suggestions.as_array()) {
    const json::Value* type = s.find("type");
    if (!type || !type->is_string() || type->as_string() != "addRules") continue;
    const json::Value* behavior = s.find("behavior");
    if (behavior && behavior->is_string() && behavior->as_string() != "allow") continue;
    const json::Value* list = s.find("rules");
    if (!list || !list->is_array()) continue;
    for (const json::Value& r : list->as_array()) {
      const auto tool = string_member(r, "toolName");
      if (!tool) continue;
      const auto content = string_member(r, "ruleContent");
      std::string rule = content ? *tool + "(" + *content + ")" : *tool;
      // A rule the refused log stored cut short is not the rule the agent asked for.
      if (has_control_character(rule) || (content && content->ends_with("\u2026 (cut)"))) continue;
      if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.push_back(std::move(rule));
    }
  }
  return rules;
}

std::optional<RefusedRequest> parse_refused_request(const json::Value& value) {
  const auto tool = string_member(value, "tool_name");
  if (!tool) return std::nullopt;
  RefusedRequest request;
  request.tool_name = *tool;
  if (const json::Value* input = value.find("tool_input")) request.tool_input = *input;
  if (const json::Value* suggestions = value.find("permission_suggestions")) {
    request.permission_suggestions = suggested_allow_rules(*suggestions);
  }
  return request;
}

RuleParts split_rule_text(std::string_view rule) {
  const size_t open = rule.find('(');
  if (open == std::string_view::npos || !rule.ends_with(')')) return {std::string(rule), std::nullopt};
  return {std::string(rule.substr(0, open)), std::string(rule.substr(open + 1, rule.size() - open - 2))};
}

std::optional<std::string> request_shell_command(const RefusedRequest& request) {
  if (!is_shell_tool(request.tool_name) || !request.tool_input.is_object()) return std::nullopt;
  return string_member(request.tool_input, "command");
}

std::optional<std::string> request_path(const RefusedRequest& request) {
  if (!request.tool_input.is_object()) return std::nullopt;
  for (std::string_view key : {"file_path", "notebook_path", "path"}) {
    if (auto path = string_member(request.tool_input, key)) return path;
  }
  return std::nullopt;
}

namespace {

// Every run of white space as one space, none at either end.
std::string one_line(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view w : split_white_space(text)) words.emplace_back(w);
  return join(words, " ");
}

bool is_upper_letter(std::string_view c) { return base::unicode_lower(c) != c; }
bool is_lower_letter(std::string_view c) { return base::unicode_upper(c) != c; }

}  // namespace

std::string request_what(const RefusedRequest& request) {
  const json::Value& input = request.tool_input;
  std::string what;
  if (auto command = request_shell_command(request)) {
    what = *command;
  } else if (auto url = input.is_object() ? string_member(input, "url") : std::nullopt) {
    what = request.tool_name + " " + *url;
  } else if (auto path = request_path(request)) {
    what = request.tool_name + " " + *path;
  } else if (input.is_null() || (input.is_object() && input.as_object().empty())) {
    what = request.tool_name;
  } else {
    what = request.tool_name + " " + json::to_text(input);
  }
  what = one_line(mask_command_secrets(what));
  if (base::utf8_length(what) > 240) what = std::string(base::utf8_prefix(what, 239)) + "\u2026";
  return what;
}

std::optional<std::string> request_description(const RefusedRequest& request) {
  if (!request.tool_input.is_object()) return std::nullopt;
  const auto description = string_member(request.tool_input, "description");
  if (!description) return std::nullopt;
  std::string text = one_line(*description);
  while (!text.empty() && std::string_view(".!?:;").find(text.back()) != std::string_view::npos) text.pop_back();
  text = std::string(trim(text));
  if (text.empty() || base::utf8_length(text) > 120) return std::nullopt;
  const auto first = base::decode_utf8_at(text, 0);
  const std::string_view head = std::string_view(text).substr(0, first.len);
  const bool alone = text.size() == first.len;
  const bool lower_next =
      !alone && is_lower_letter(std::string_view(text).substr(first.len, base::decode_utf8_at(text, first.len).len));
  if (is_upper_letter(head) && (alone || lower_next)) text = base::unicode_lower(head) + text.substr(first.len);
  return text;
}

std::string join_rules(const std::vector<std::string>& rules) { return join(rules, " && "); }

std::optional<json::Value> remove_allow_rules(const json::Value& settings, const std::vector<std::string>& rules) {
  if (!settings.is_object()) return std::nullopt;
  json::Value out = settings;
  json::Value* permissions = out.find("permissions");
  if (!permissions || !permissions->is_object()) return out;
  if (json::Value* allow = permissions->find("allow"); allow && allow->is_array()) {
    auto& items = allow->as_array();
    json::erase_if(items, [&](const json::Value& v) {
      return v.is_string() && std::find(rules.begin(), rules.end(), v.as_string()) != rules.end();
    });
    if (items.empty()) permissions->as_object().erase("allow");
  }
  if (permissions->as_object().empty()) out.as_object().erase("permissions");
  return out;
}

PermissionVerdict evaluate_permission_request(const std::vector<std::string>& rules, const RefusedRequest& request) {
  return evaluate_permission_request(rules, request, std::nullopt);
}

PermissionVerdict evaluate_permission_request(const std::vector<std::string>& rules, const RefusedRequest& request,
                                              const std::optional<PermissionVault>& vault) {
  const auto command = request_shell_command(request);
  const auto path = request_path(request);

  for (const auto& rule : rules) {
    if (const auto v = rule_shape(rule); v != PermissionVerdict::fine) return v;
  }
  // Path rules are matched as patterns against the protected files; every
  // other text is searched for their names.
  for (const auto& rule : rules) {
    const RuleParts parts = split_rule_text(rule);
    const bool path_rule = parts.content && contains(kPathTools, parts.tool);
    const auto v = path_rule ? path_protected(*parts.content) : protected_mentions(rule);
    if (v != PermissionVerdict::fine) return v;
  }
  if (command) {
    if (const auto v = protected_mentions(*command); v != PermissionVerdict::fine) return v;
  }
  if (path) {
    auto v = protected_mentions(*path);
    // A request's path is a file-system path: "/x" is absolute, "//x" in rule form.
    const bool absolute = path->starts_with('/') && !path->starts_with("//");
    if (v == PermissionVerdict::fine) v = path_protected(absolute ? "/" + *path : *path);
    if (v != PermissionVerdict::fine) return v;
  }

  std::vector<std::string> patterns;
  for (const auto& rule : rules) {
    RuleParts parts = split_rule_text(rule);
    if (is_shell_tool(parts.tool) && parts.content) {
      patterns.emplace_back(strip_suffix_repeatedly(*parts.content, ":*"));
    }
  }
  if (command) patterns.push_back(*command);
  for (const auto& pattern : patterns) {
    if (const auto v = administrator_test(pattern); v != PermissionVerdict::fine) return v;
    if (const auto v = destructive_test(pattern); v != PermissionVerdict::fine) return v;
  }
  for (const auto& pattern : patterns) {
    if (const auto v = read_command_test(pattern); v != PermissionVerdict::fine) return v;
  }
  for (const auto& rule : rules) {
    if (!granted_shape(rule, vault)) return PermissionVerdict::too_broad;
  }
  if (command) {
    if (const auto v = each_command(*command, never_granted_part); v != PermissionVerdict::fine) return v;
  }
  return PermissionVerdict::fine;
}

std::optional<std::string> exact_shell_rule(std::string_view tool_name, std::string_view command) {
  if (!is_shell_tool(tool_name)) return std::nullopt;
  const std::string_view trimmed = trim(command);
  if (trimmed.empty()) return std::nullopt;
  for (std::string_view bad : {"&&", "||", ";", "|", ">", "<", "`", "$(", "\n", "&"}) {
    if (trimmed.find(bad) != std::string_view::npos) return std::nullopt;
  }
  if (trimmed.find_first_of("$*?(){}\r\n") != std::string_view::npos) return std::nullopt;
  std::string rule = std::string(tool_name) + "(" + std::string(trimmed) + ")";
  RefusedRequest request{std::string(tool_name), json::Value::object(), {}};
  request.tool_input["command"] = std::string(trimmed);
  if (evaluate_permission_request({rule}, request) != PermissionVerdict::fine) return std::nullopt;
  return rule;
}

bool exact_rule_allowed(std::string_view tool_name, std::string_view command, const std::vector<std::string>& allowed,
                        const json::Value& settings) {
  const auto rule = exact_shell_rule(tool_name, command);
  if (!rule || std::find(allowed.begin(), allowed.end(), *rule) == allowed.end()) return false;
  return settings_allow_all(settings, {*rule});
}

bool settings_allow_all(const json::Value& settings, const std::vector<std::string>& rules) {
  if (rules.empty()) return false;
  const json::Value* allow = allow_list(settings);
  if (!allow) return false;
  return std::all_of(rules.begin(), rules.end(), [&](const std::string& r) { return array_has_string(*allow, r); });
}

std::optional<json::Value> add_allow_rules(const json::Value& settings, const std::vector<std::string>& rules) {
  if (!settings.is_object()) return std::nullopt;
  json::Value out = settings;
  json::Value* permissions = out.find("permissions");
  if (!permissions) permissions = &(out["permissions"] = json::Value::object());
  if (!permissions->is_object()) return std::nullopt;
  json::Value* allow = permissions->find("allow");
  if (!allow) allow = &((*permissions)["allow"] = json::Value::array());
  if (!allow->is_array()) return std::nullopt;
  for (const auto& rule : rules) {
    if (!array_has_string(*allow, rule)) allow->push_back(rule);
  }
  return out;
}

std::string mask_command_secrets(std::string_view text) {
  std::string out(text);
  std::string lower = ascii_lower(out);
  // "Authorization:" headers: everything after the colon to the end of the
  // quoted argument or the line.
  for (size_t pos = 0; (pos = lower.find("authorization:", pos)) != std::string::npos;) {
    size_t from = pos + 14;
    while (from < out.size() && (out[from] == ' ' || out[from] == '\t')) ++from;
    size_t end = from;
    while (end < out.size() && out[end] != '"' && out[end] != '\'' && out[end] != '\n' && out[end] != '\r') ++end;
    if (end > from) {
      out.replace(from, end - from, "***");
      lower.replace(from, end - from, "***");
    }
    pos = from;
  }
  for (std::string_view key : {"token=", "password="}) {
    for (size_t pos = 0; (pos = lower.find(key, pos)) != std::string::npos;) {
      const size_t next = mask_value(out, pos + key.size(), "&;,");
      lower = ascii_lower(out);
      pos = std::max(next, pos + key.size());
    }
  }
  for (size_t pos = 0; (pos = lower.find("--password", pos)) != std::string::npos;) {
    size_t from = pos + 10;
    if (from < out.size() && (out[from] == ' ' || out[from] == '\t')) {
      while (from < out.size() && (out[from] == ' ' || out[from] == '\t')) ++from;
      from = mask_value(out, from, "");
      lower = ascii_lower(out);
    }
    pos = from;
  }
  return out;
}

}  // namespace qm::decisions
