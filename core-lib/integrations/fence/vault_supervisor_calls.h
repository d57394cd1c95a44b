// The work of quillmoor_vault_supervisor (vault_supervisor_main.cpp): where
// no keeper can serve a sandbox, the kernel hands each of its processes'
// calls that make, rename, link, remove or open for writing a name, or
// change an entry's own data (its mode, owner, times, extended attributes
// or flags), to this supervisor instead (seccomp's user notification),
// which judges it by the keepers' own rules (vault_keeper_judge.h) and
// makes it itself, or refuses it, before anything exists. A change of an
// entry's own data is judged as a write there, and one by a descriptor by
// the name its file has then.
//
//   int listener = install_notifying_filter();    // inside the sandbox, before the agent runs
//   serve(listener, {roots, Mode::round, log});   // outside it, until no process is left
//
// Rules a caller must know:
// - Every such call is made by the supervisor from the sandbox's own root
//   (/proc/<pid>/root): the path is resolved there by the supervisor, link
//   by link, held by descriptors, and the change made on the folder so
//   found, so no path can change between the look and the act. Opened files
//   are handed back into the caller (SECCOMP_IOCTL_NOTIF_ADDFD).
// - Below a supervised root (the vault, or a folder of the agents' outside
//   it) a change is judged as that root's keeper judges it, in the view of
//   `mode`; elsewhere the sandbox's own mounts decide. A file that tells
//   git what to run (an operation's todo list) is never opened for writing,
//   linked or renamed into place here: its content could not be looked at.
//   The packed refs are made only by a rename (as git makes them), of a
//   file that holds only lines git writes.
// - A refusal answers EPERM (ENAMETOOLONG for a path longer than the
//   system follows) and is told in `log_file` (the daemon's log):
//   the first of each change, then how many more, a few lines a while.
// - When the supervisor ends, whatever ends it, every call it would judge
//   fails (ENOSYS): nothing is made unjudged.
#pragma once

#include <string>
#include <vector>

#include "core-lib/integrations/fence/vault_keeper_judge.h"

namespace qm::agents::supervision {

// The descriptor on which the program started inside the sandbox finds
// the socket to hand its listener to the supervisor outside.
inline constexpr int kSupervisorSocketFd = 5;

struct SupervisedRoot {
  std::string path;  // its real path, which the sandbox shows it at
  std::string name;  // "" for the vault, else its path (as the watch names its entries)
};

struct Supervision {
  std::vector<SupervisedRoot> roots;
  keeping::Mode mode = keeping::Mode::round;
  std::string log_file;
  std::string session;  // the sandbox's session, named in the refusals told
};

// Installs in this process (and all it starts) the filter that hands those
// calls to a supervisor: the listener's descriptor, or -errno. No later
// filter with a listener of its own can be installed under it (it would be
// asked first). io_uring, whose operations no filter sees, is refused by
// the sandbox's own policy.
int install_notifying_filter();

// Serves `listener` until no process is left under it. 0, or -errno where
// a root cannot be opened.
int serve(int listener, const Supervision& how);

// Hands the listener over the socket to the supervisor, and takes it there
// (a descriptor, or -errno).
int hand_listener(int socket, int listener);
int take_listener(int socket);

// Tries the whole road once in a child of its own (a filter installed, a
// call handed over, a descriptor handed back): 0 when it holds, else
// -errno, with `why` saying which step the kernel refused.
int probe(std::string& why);

}  // namespace qm::agents::supervision
