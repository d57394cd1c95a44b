// The guard a direct session's launcher leaves behind (see watch_guard.h
// for why): the launcher forks, its child goes on to become bubblewrap, and
// the launcher itself stays as this small process, idle in one poll with
// no timer while the session runs, that
// - follows the process whose watch the session relies on: the one a daemon
//   announced for the vault where a live one is announced, else the one that
//   started the session (a daemon not yet settled); a handle (pidfd) on it,
//   its start time checked, and every later announcement of a live process
//   followed at once;
// - freezes the whole sandbox only while no live process is announced and
//   the one followed has ended, and thaws it the moment one is announced;
// - freezes by a cgroup's freezer wherever one can be had (a SIGCONT cannot
//   undo that): the session's own cgroup v2 where the daemon made one, else
//   one made below this process's own cgroup (v2, else the v1 freezer's),
//   which the child joins before it goes on, so that everything it starts
//   is in it (and, in its own cgroup namespace, cannot leave it);
// - where no cgroup can be had, stops every process of it (SIGSTOP, each
//   through a handle of its own), found by the child's descendants and by the
//   sandbox's PID namespace, pass after pass until a whole pass finds none
//   running, and stops again whatever is let go meanwhile: at once where the
//   sandbox's first process is let go (a SIGCONT to all of the user's
//   processes, which its SIGCHLD tells), else at the next of its looks
//   (every 25 ms while frozen); a sandbox whose processes keep letting each
//   other go is ended after about two seconds of it. A process it stopped
//   is the only kind it continues (one stopped before, by the person's own
//   job control, stays so), children before their parents;
// - in the person's own session, names the tmux window for the session and
//   shows, while frozen, the words for a paused session in the language the
//   person's settings name at that moment (again when they change), and puts
//   back what the status line showed when it thaws;
// - ends with the session, with its child's exit status, and takes the
//   cgroup it made with it. bubblewrap dies with it (--die-with-parent), and
//   so does the child before it is bubblewrap.
// Nothing of this runs for a session the vault's keeper serves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents::freeze_guard {

struct Watcher {
  pid_t pid = 0;
  std::uint64_t started = 0;  // clock ticks after boot, as /proc/<pid>/stat says
  bool operator==(const Watcher&) const = default;
};
// "<pid>:<ticks>" or "<pid> <ticks>" (an announcement's line).
std::optional<Watcher> parse_watcher(std::string_view text);

// The words of one language from a file of them: a line "<tag>\t<words>"
// a language, a line "default\t<words>" for a setting it has none of. The
// tag is the setting's as the person's settings file names it ("de",
// "pt-BR"); the language before the region ("pt" for "pt-PT") stands in.
std::string words_for(std::string_view words_file_text, std::string_view setting);
// The "locale" member at the top of a settings file's JSON object; empty
// where there is none.
std::string locale_setting_of(std::string_view settings_text);

// The environment variable naming a file where the guard, for tests, adds a
// line each time it has read what changed (an announcement, the end of the
// process it follows) and done what that asked.
inline constexpr const char* kMarksVariable = "QM_FREEZE_GUARD_MARKS";

struct Plan {
  std::string announcement;          // the file a daemon announces its watch in
  Watcher watcher;                   // the process relied on at the start
  std::vector<std::string> cgroups;  // the session's own cgroups (cgroup v2's hold a freezer)
  std::string waiting_words;         // the file of the status line's words; empty: none is shown
  std::string settings;              // the person's settings file, which names their language
  std::string tmux;                  // tmux's program, for the status line
  std::string tmux_socket;           // the pane's server (its TMUX) and pane (TMUX_PANE)
  std::string tmux_pane;
};

// Forks. Returns in the child, which goes on to start the session (its
// parent's death kills it); the guard never returns. Fails (false, errno)
// only where no fork could be made, or no watch runs to rely on (ESRCH).
bool become_guarded(const Plan& plan);

}  // namespace qm::agents::freeze_guard
