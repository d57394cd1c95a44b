#include "decisions/tmux_commands.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace qm::decisions {
namespace {

struct TmuxCommand {
  std::string_view name;
  std::string_view alias;
};

// tmux's commands with their aliases, and the aliases its default
// `command-alias` option adds. A word that is none of these and a prefix of
// several names is ambiguous to tmux, which then runs nothing; it is read
// here as any of them, so a newer tmux's choice cannot slip through.
constexpr TmuxCommand kTmuxCommands[] = {
    {"attach-session", "attach"},
    {"bind-key", "bind"},
    {"break-pane", "breakp"},
    {"capture-pane", "capturep"},
    {"choose-buffer", ""},
    {"choose-client", ""},
    {"choose-tree", ""},
    {"clear-history", "clearhist"},
    {"clear-prompt-history", "clearphist"},
    {"clock-mode", ""},
    {"command-prompt", ""},
    {"confirm-before", "confirm"},
    {"copy-mode", ""},
    {"customize-mode", ""},
    {"delete-buffer", "deleteb"},
    {"detach-client", "detach"},
    {"display-menu", "menu"},
    {"display-message", "display"},
    {"display-panes", "displayp"},
    {"display-popup", "popup"},
    {"find-window", "findw"},
    {"has-session", "has"},
    {"if-shell", "if"},
    {"join-pane", "joinp"},
    {"kill-pane", "killp"},
    {"kill-server", ""},
    {"kill-session", ""},
    {"kill-window", "killw"},
    {"last-pane", "lastp"},
    {"last-window", "last"},
    {"link-window", "linkw"},
    {"list-buffers", "lsb"},
    {"list-clients", "lsc"},
    {"list-commands", "lscm"},
    {"list-keys", "lsk"},
    {"list-panes", "lsp"},
    {"list-sessions", "ls"},
    {"list-windows", "lsw"},
    {"load-buffer", "loadb"},
    {"lock-client", "lockc"},
    {"lock-server", "lock"},
    {"lock-session", "locks"},
    {"move-pane", "movep"},
    {"move-window", "movew"},
    {"new-session", "new"},
    {"new-window", "neww"},
    {"next-layout", "nextl"},
    {"next-window", "next"},
    {"paste-buffer", "pasteb"},
    {"pipe-pane", "pipep"},
    {"previous-layout", "prevl"},
    {"previous-window", "prev"},
    {"refresh-client", "refresh"},
    {"rename-session", "rename"},
    {"rename-window", "renamew"},
    {"resize-pane", "resizep"},
    {"resize-window", "resizew"},
    {"respawn-pane", "respawnp"},
    {"respawn-window", "respawnw"},
    {"rotate-window", "rotatew"},
    {"run-shell", "run"},
    {"save-buffer", "saveb"},
    {"select-layout", "selectl"},
    {"select-pane", "selectp"},
    {"select-window", "selectw"},
    {"send-keys", "send"},
    {"send-prefix", ""},
    {"server-access", ""},
    {"set-buffer", "setb"},
    {"set-environment", "setenv"},
    {"set-hook", ""},
    {"set-option", "set"},
    {"set-window-option", "setw"},
    {"show-buffer", "showb"},
    {"show-environment", "showenv"},
    {"show-hooks", ""},
    {"show-messages", "showmsgs"},
    {"show-options", "show"},
    {"show-prompt-history", "showphist"},
    {"show-window-options", "showw"},
    {"source-file", "source"},
    {"split-window", "splitw"},
    {"start-server", "start"},
    {"suspend-client", "suspendc"},
    {"swap-pane", "swapp"},
    {"swap-window", "swapw"},
    {"switch-client", "switchc"},
    {"unbind-key", "unbind"},
    {"unlink-window", "unlinkw"},
    {"wait-for", "wait"},
    // the default command-alias option's
    {"split-window", "split-pane"},
    {"split-window", "splitp"},
    {"show-messages", "server-info"},
    {"show-messages", "info"},
    {"choose-tree", "choose-window"},
    {"choose-tree", "choose-session"},
};

// Commands that run a program, type into a pane, or keep a tmux command
// to run later (when a key is pressed, a prompt answered, a choice made,
// an event happens), and the one that loads a file of commands.
constexpr std::string_view kRunningCommands[] = {
    "bind-key",        "choose-buffer", "choose-client", "choose-tree",    "command-prompt", "confirm-before",
    "display-menu",    "display-panes", "display-popup", "if-shell",       "new-session",    "new-window",
    "paste-buffer",    "pipe-pane",     "respawn-pane",  "respawn-window", "run-shell",      "send-keys",
    "set-environment", "set-hook",      "source-file",   "split-window"};

// Options whose value tmux runs, or hands to what it starts: the
// programs of new panes, the environment copied into them, the command
// alias table, the commands run on lock, copy and edit.
constexpr std::string_view kRunningOptions[] = {"command-alias", "copy-command", "default-command",   "default-shell",
                                                "editor",        "lock-command", "update-environment"};

// The hooks tmux keeps as options ("after-*" hooks are one per command).
constexpr std::string_view kHookOptions[] = {
    "alert-activity",        "alert-bell",         "alert-silence",       "client-active",
    "client-attached",       "client-dark-theme",  "client-detached",     "client-focus-in",
    "client-focus-out",      "client-light-theme", "client-resized",      "client-session-changed",
    "command-error",         "pane-died",          "pane-exited",         "pane-focus-in",
    "pane-focus-out",        "pane-mode-changed",  "pane-set-clipboard",  "pane-title-changed",
    "session-closed",        "session-created",    "session-renamed",     "session-window-changed",
    "window-layout-changed", "window-linked",      "window-pane-changed", "window-renamed",
    "window-resized",        "window-unlinked"};

template <class List>
bool tmux_listed(const List& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The commands a command word could name: the one whose name or alias it
// is, else every one whose name it begins.
std::vector<std::string_view> commands_named(std::string_view word) {
  std::vector<std::string_view> out;
  if (word.empty()) return out;
  for (const TmuxCommand& c : kTmuxCommands) {
    if (c.name == word || c.alias == word) return {c.name};
  }
  for (const TmuxCommand& c : kTmuxCommands) {
    if (c.name.starts_with(word)) out.push_back(c.name);
  }
  return out;
}

// An option name as tmux matches it: exactly, or by an unambiguous prefix
// (a prefix of several is read as any of them), an array index dropped.
bool runs_through_option(std::string_view name) {
  name = name.substr(0, name.find('['));
  if (name.empty()) return false;
  if (name.starts_with("after-")) return true;
  const auto begun = [&](std::string_view option) { return option.starts_with(name); };
  return std::any_of(std::begin(kRunningOptions), std::end(kRunningOptions), begun) ||
         std::any_of(std::begin(kHookOptions), std::end(kHookOptions), begun) ||
         std::string_view("after-").starts_with(name);
}

// set-option and set-window-option: the option they set, after their
// flags ("-t" takes a target).
bool sets_running_option(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--") return i + 1 < args.size() && runs_through_option(args[i + 1]);
    if (w.size() > 1 && w[0] == '-') {
      if (w.back() == 't') ++i;  // the target follows
      continue;
    }
    return runs_through_option(w);
  }
  return false;
}

bool command_runs(const std::vector<std::string>& command, int depth);

// A command list: commands split at ";" words and at a ";" ending a word.
bool list_runs(const std::vector<std::string>& words, int depth) {
  std::vector<std::string> command;
  for (const std::string& w : words) {
    if (w == ";") {
      if (command_runs(command, depth)) return true;
      command.clear();
    } else if (w.size() > 1 && w.back() == ';' && w[w.size() - 2] != '\\') {
      command.push_back(w.substr(0, w.size() - 1));
      if (command_runs(command, depth)) return true;
      command.clear();
    } else {
      command.push_back(w);
    }
  }
  return command_runs(command, depth);
}

// Words of a text split at white space and around ";".
std::vector<std::string> split_command_text(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  const auto flush = [&] {
    if (!word.empty()) out.push_back(std::move(word));
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      flush();
    } else if (c == ';') {
      flush();
      out.emplace_back(";");
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

bool command_runs(const std::vector<std::string>& command, int depth) {
  if (command.empty()) return false;
  const std::string& word = command.front();
  // A command word holding white space or ";" is read as a command list of
  // its own, the way tmux parses a command given as one string.
  if (word.find_first_of(" \t\n\r;") != std::string::npos) {
    if (depth >= 4) return true;
    std::vector<std::string> inner = split_command_text(word);
    inner.insert(inner.end(), command.begin() + 1, command.end());
    return list_runs(inner, depth + 1);
  }
  const std::vector<std::string> args(command.begin() + 1, command.end());
  for (std::string_view name : commands_named(word)) {
    if (tmux_listed(kRunningCommands, name)) return true;
    if ((name == "set-option" || name == "set-window-option") && sets_running_option(args)) return true;
  }
  return false;
}

}  // namespace

bool tmux_runs_or_loads(const std::vector<std::string>& words) {
  // A "#()" format runs its text as a shell command wherever tmux expands
  // it: a status line, a message, a window name, a list's format.
  for (const std::string& w : words) {
    if (w.find("#(") != std::string::npos) return true;
  }
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      ++i;
      break;
    }
    if (w.size() < 2 || w[0] != '-') break;
    // Global flags: -c runs a shell command, -f loads a file of commands;
    // -L, -S and -T take a value, attached or in the next word.
    bool takes_value = false;
    for (size_t k = 1; k < w.size(); ++k) {
      const char c = w[k];
      if (c == 'c' || c == 'f') return true;
      if (c == 'L' || c == 'S' || c == 'T') {
        takes_value = k + 1 == w.size();
        break;
      }
    }
    if (takes_value) ++i;
  }
  const std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(std::min(i, words.size())),
                                      words.end());
  return list_runs(rest, 0);
}

}  // namespace qm::decisions
