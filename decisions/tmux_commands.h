// What a tmux command line asks of the tmux server, read as tmux reads it:
// its global options, then commands separated by ";" words (or a word
// ending in ";"), each named by its full name, an alias or an unambiguous
// prefix, the way tmux resolves them.
//
//   tmux_runs_or_loads({"set", "-g", "default-command", "id"})        // true
//   tmux_runs_or_loads({"ls", ";", "display", "-p", "#(id)"})         // true
//   tmux_runs_or_loads({"list-panes", "-F", "#{pane_id}"})           // false
//
// Pure text functions over the shell's words after the program name.
#pragma once

#include <string>
#include <vector>

namespace qm::decisions {

// True when the words run a program (a "#()" format anywhere, run-shell,
// if-shell, a pane or window given a command, a config file loaded), type
// into a pane, hand tmux a command to run later (a key binding, a prompt, a
// menu, a hook), or change what tmux starts or loads from then on (the
// default command or shell, the environment it hands new panes, the
// commands it runs on lock or copy).
bool tmux_runs_or_loads(const std::vector<std::string>& words);

}  // namespace qm::decisions
