// The round's launcher (the program quillmoor_round_limits, whose main in
// round_limits_main.cpp reads its arguments), run by its tmux pane ahead of
// bubblewrap. It puts the round into the limits the daemon chose for it and
// then starts bubblewrap as the second process of a PID namespace of its
// own, whose first process lives exactly as long as the pane's process:
//
//   quillmoor_round_limits [--cgroup DIR]... [--processes N] [--data BYTES]
//                          [--inotify-instances N] [--inotify-watches N]
//                          [--call-policy FILE] [--sandbox-options FILE]
//                          [--pid-file FILE] [--ends-with-fd N [--end-record FILE]]
//                          [--freeze-without-watch FILE --watcher PID:TICKS
//                           [--waiting-words FILE [--settings FILE] --tmux PROGRAM]]
//                          -- PROGRAM [ARGUMENT...]
//
// - --cgroup: joins the cgroup DIR (its cgroup.procs), which the daemon made
//   with the round's limits written in it; first, while this process still
//   has its rights over the computer's cgroups.
// - Then a user namespace of the round's own, with this user mapped to
//   itself, so that what the kernel counts per
//   user and namespace counts this round alone:
//   - --inotify-instances / --inotify-watches are written into the
//     namespace's /proc/sys/user/max_inotify_instances and
//     max_inotify_watches while this process holds every right in it; the
//     kernel charges each instance and watch to every namespace above as
//     well, so the round's own numbers are its share of the user's;
//   - --processes sets RLIMIT_NPROC after the namespace is made: the kernel
//     then counts the tasks of this user in the round's namespaces against
//     it, and the user's other programs against the limit they had (the
//     kernel does not hold it against a process of root's).
// - --data sets RLIMIT_DATA (soft and hard) to BYTES: where the round has
//   no cgroup or scope to hold its memory, each of its processes may map
//   no more writable private memory than that (reserved address space, as
//   Node.js keeps, does not count), and none can raise it again.
// - --call-policy opens FILE on descriptor 3, where bubblewrap reads the
//   system-call policy.
// - --sandbox-options opens FILE on descriptor 4, where bubblewrap reads
//   its options ("--args 4"), and removes it: the pane's command stays
//   short however many folders the sandbox binds.
// - --pid-file writes this process's number to FILE, last: the daemon's
//   memory watch finds the round's sandbox in the namespaces below it.
// - --ends-with-fd: N is the read end of a pipe whose write end only the
//   supervisor of the sandbox's calls holds (its program started this one):
//   the sandbox's first process ends as soon as no writer is left, so the
//   kernel ends the sandbox with the supervisor, however it ended, and none
//   of it goes on with every call the supervisor judged failing. No process
//   of the sandbox inherits it. A supervisor whose round ended (no process
//   of the sandbox is left under it) writes kSupervisorRoundEnded there
//   first: the sandbox then ends by itself, with its own status.
// - --end-record: FILE, emptied at the start, is where the sandbox's first
//   process writes kSupervisorHungUp when that pipe hangs up without the
//   supervisor's word, before it ends: whoever finds the session ended
//   later reads there that its supervisor was killed (or failed), however
//   late it looks and whichever end it sees first. It is held share-locked
//   (flock) for as long as a process of the launcher lives.
// - --freeze-without-watch, for a session that writes the vault directly
//   (round_freeze_guard.h): first of all, this process forks; the child
//   goes on with every step here and becomes bubblewrap (so --pid-file
//   names it), while this process stays as the session's guard, relying on
//   the watch of the process --watcher names (its id and start time) and
//   then of whichever FILE announces, pausing the sandbox while none runs;
//   with --waiting-words, the person's own session's status line says
//   meanwhile the words FILE holds for the language the --settings FILE
//   names, through tmux's PROGRAM. Where neither the watcher nor
//   an announced process lives, the session does not start.
// - A PROGRAM of /usr/bin/env in the form the sandbox's command starts with
//   ("-u NAME"..., "--", "NAME=VALUE"..., then the program) is done here as
//   env does it: the names unset, then the values set, then the program
//   run with that environment. The round starts one program fewer before
//   its agent; any other form is left to env itself.
// - Last, the sandbox's own PID namespace. Before anything else a pipe is
//   made whose write end only the pane's process holds (this process, or
//   the guard where one stays); this process then makes the namespace and
//   waits for its first process, whose exit status it ends with. That
//   first process starts bubblewrap and ends as soon as the pipe's other
//   end is gone, even where it was gone before it looked, so the kernel
//   kills every process of the namespace (bubblewrap's own inside it too):
//   nothing of a round outlives the process tmux started for it, however
//   early in its start that process was ended, and no signal sent or missed
//   decides it. A first process the guard has stopped reads nothing: it
//   is killed with this process too (its parent-death signal, checked after
//   it is set), as this one is with the guard.
// Any step that fails ends the launcher with a message and exit code 125:
// a round never starts with less than its limits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::agents::launcher {

// The supervisor's word on the pipe that binds the sandbox to it: its
// round ended. The pipe's one writer is the supervisor, so no process of
// the sandbox can say it.
inline constexpr char kSupervisorRoundEnded = 'E';
// What the end record says of a supervisor whose pipe hung up unsaid.
inline constexpr std::string_view kSupervisorHungUp = "the supervisor hung up";

// What the command line gives, each option's text as written (none where
// it is not given); the numbers are read, and refused, by launch_round.
struct LaunchOptions {
  std::vector<std::string> cgroups;
  const char* processes = nullptr;
  const char* data = nullptr;
  const char* instances = nullptr;
  const char* watches = nullptr;
  const char* policy = nullptr;
  const char* options = nullptr;
  const char* pid_file = nullptr;
  const char* ends_with = nullptr;
  const char* end_record = nullptr;
  const char* freeze_file = nullptr;
  const char* watcher = nullptr;
  const char* waiting = nullptr;
  const char* settings = nullptr;
  const char* tmux = nullptr;
};

// Ends the launcher with "quillmoor_round_limits: <what>[: <errno's text>]"
// and exit code 125.
[[noreturn]] void die(const std::string& what, int err = 0);

// Does every step above and runs argv[at]..., the program's arguments
// following; returns the exit status the launcher ends with.
int launch_round(const LaunchOptions& given, int argc, char** argv, int at);

}  // namespace qm::agents::launcher
