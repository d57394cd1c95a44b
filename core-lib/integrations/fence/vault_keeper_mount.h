// The vault keeper's file system (the program quillmoor_vault_keeper,
// vault_keeper_main.cpp): the file system every agent's vault writes pass
// through. It serves a folder's tree (the vault's, or a folder of the
// agents' that the settings place outside it) at a mount point of its own,
// twice:
//
//   quillmoor_vault_keeper [--foreground] [--outside-vault] [--log FILE] ROOT MOUNT
//
//   MOUNT/person/...  the person's own session: everything but what makes a
//                     repository or steers git (vault_keeper_rules.h), and
//                     but the entries the person's own tools load or take
//                     rules from (decisions/tool_entries.h), which no
//                     agent makes, changes or takes away
//   MOUNT/round/...   the rounds: the same, and no write at all inside a
//                     repository (below a folder holding a `.git`, or in a
//                     git folder)
//
// The sandbox binds the agents' writable folders from there instead of the
// folders themselves, so what the kernel is asked to make there is refused
// before it exists, whether or not a daemon runs. Rules a caller must know:
// - Entries are judged by the path the watch of the agents' places gives
//   them: below the vault by their path there; with --outside-vault (a
//   folder outside the vault) by their full path.
// - Without --foreground it returns once the mount stands (exit 0), or with
//   a message and exit 1; the keeper itself goes on in a session of its own,
//   no child of the caller's, so that it outlives the daemon (the rounds and
//   the person's session do). It ends on SIGTERM, SIGINT or SIGHUP, or when
//   the mount is taken away (fusermount3 -u), unmounting it.
// - When it ends, however it ends (SIGKILL too), every sandbox holding the
//   mount gets ENOTCONN for everything there: nothing falls through to the
//   root's own folders.
// - The root is held by a descriptor opened at the start, and every path is
//   resolved below it, through no link and no "..": a root renamed
//   meanwhile is still the one served, and nothing outside it can be reached.
// - Only processes in another mount namespace than the keeper's (the
//   sandboxes) may open, list or change anything there: a program of the
//   person's that walks the mount point (a backup, a clean-up of old files)
//   is refused, rather than reaching the vault a second time.
// - Each refusal is told in FILE (the daemon's log, appended to, whether a
//   daemon runs or not), and on the standard error in the foreground: a line
//   for the first of each change refused, then how often it came again, each
//   few seconds, so that an agent refusing in a loop writes a bounded
//   amount.
// - MOUNT.lock beside the mount point is held while it runs: one keeper a
//   mount point.
//
//   KeeperStart start{root, mount};
//   return serve_vault_keeper(start);   // the program's exit status
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::agents::keeping {

struct KeeperStart {
  std::string root;   // ROOT: the folder served
  std::string mount;  // MOUNT: where it is served
  bool foreground = false;
  bool outside_vault = false;  // its entries are judged by their full path
  std::string log_file;        // FILE: where the refusals are told; "" for none
};

// Serves `start.root` at `start.mount` as above, until the keeper ends:
// 0, or 1 where it could not start or serve (said on the standard error).
// Without `foreground` the caller's process returns once the mount stands.
int serve_vault_keeper(const KeeperStart& start);

// Whether a mount namespace, its mount list (/proc/<pid>/mountinfo) being
// `mountinfo`, holds the keeper's mount of device `device` ("0:52") as this
// system's sandboxes hold it: each folder they may write is bound from
// inside one of the keeper's views, so the mount's root within the keeper's
// file system (the list's fourth field) is "/person/..." or "/round/...".
// A namespace copied from the keeper's own after it mounted (another
// program's `unshare -m`, a flatpak starting, any sandbox before it leaves
// the host's mounts behind) holds the mount whole instead, its root "/",
// wherever it stands there: no agent of ours lives there, and it keeps no
// keeper running. The root is the kernel's record of the mount, carried
// into every copy of it; nothing in the namespace renames it, and no bind of
// a view goes without it.
inline bool holds_a_keepers_view(std::string_view mountinfo, std::string_view device) {
  while (!mountinfo.empty()) {
    const std::size_t end = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, end);
    mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
    // "<id> <parent> <major:minor> <root> <mount point> ...": the kernel
    // writes a space within a path as "\040".
    std::string_view fields[4];
    std::size_t count = 0;
    for (std::size_t space = line.find(' '); count < 4 && space != std::string_view::npos; space = line.find(' ')) {
      fields[count++] = line.substr(0, space);
      line.remove_prefix(space + 1);
    }
    if (count == 4 && fields[2] == device && fields[3] != "/") return true;
  }
  return false;
}

}  // namespace qm::agents::keeping
