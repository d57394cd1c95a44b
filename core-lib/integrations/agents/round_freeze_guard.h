// The guard a direct session's launcher leaves behind (see watch_guard.h
// for why): the launcher forks, its child goes on to become bubblewrap, and
// the launcher itself stays as this small process, idle in one poll with
// no timer, that
// - holds a handle (pidfd) on the process whose watch the session relies
//   on, and when that process ends, freezes the whole sandbox: through the
//   cgroup v2 freezer where the session has such a cgroup (its cgroup.freeze),
//   else by stopping every process of it (SIGSTOP, each through a handle of
//   its own), found by the child's descendants and by the sandbox's PID
//   namespace, pass after pass until a whole pass finds none running, so
//   that a fork in between is caught; a sandbox whose processes keep
//   letting each other go (SIGCONT) is ended after about two seconds;
// - watches the announcements' folder (inotify) and, frozen, thaws the
//   sandbox once the announcement names a live process whose start time
//   matches, which it follows from then on; a process it stopped is the only
//   kind it continues (one stopped before, by the person's own job control,
//   stays so), children before their parents;
// - in the person's own session, shows the words it was given in the
//   session's status line while it is frozen, and puts back what was there
//   when it thaws;
// - ends with the session, with its child's exit status. bubblewrap dies
//   with it (--die-with-parent), and so does the child before it is
//   bubblewrap.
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
};
// "<pid>:<ticks>" or "<pid> <ticks>" (an announcement's line).
std::optional<Watcher> parse_watcher(std::string_view text);

struct Plan {
  std::string announcement;          // the file a daemon announces its watch in
  Watcher watcher;                   // the process relied on at the start
  std::vector<std::string> cgroups;  // the session's own cgroups (cgroup v2's hold a freezer)
  std::string waiting_words;         // for the status line; empty: none is shown
  std::string tmux;                  // tmux's program, for the status line
  std::string tmux_socket;           // the pane's server (its TMUX) and pane (TMUX_PANE)
  std::string tmux_pane;
};

// Forks. Returns in the child, which goes on to start the session (its
// parent's death kills it); the guard never returns. Fails (false, errno)
// only where no fork could be made.
bool become_guarded(const Plan& plan);

}  // namespace qm::agents::freeze_guard
