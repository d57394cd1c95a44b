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
// - Where MOUNT is the daemon's, `mount` in the folder of the keepers'
//   folder named for ROOT (keeper_folder_name), the keeper makes what is
//   missing there once it holds the lock, and takes that folder away when
//   it ends (remove_keepers_folder); elsewhere it leaves what is there.
//
//   KeeperStart start{root, mount};
//   return serve_vault_keeper(start);   // the program's exit status
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// ---- A keeper's folder in the keepers' folder: `mount` (its mount point),
// `mount.lock` (held by the keeper from its start to its end, and by
// whoever takes the folder away) and `wanted` (touched by each start that
// asks for it). Nothing else of this system's lies there.
inline constexpr char kMountName[] = "mount";
inline constexpr char kLockName[] = "mount.lock";
inline constexpr char kWantedName[] = "wanted";

// The name of the folder holding the keeper of the root whose real path is
// `real_root`: the same from one daemon to the next (FNV-1a, 64 bits, as
// 16 hexadecimal digits).
inline std::string keeper_folder_name(std::string_view real_root) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : real_root) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Whether `name` is one keeper_folder_name gives.
inline bool is_keeper_folder_name(std::string_view name) {
  if (name.size() != 16) return false;
  for (const char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Whether a mount stands at `mount` in the folder `folder` (a descriptor)
// here, or cannot be told (a mount whose keeper is gone answers ENOTCONN).
// Asks nothing of a keeper serving there: a stopped one would hold the
// asker.
inline bool mount_stands(int folder) {
  struct stat own {};
  struct statx point {};
  if (::fstat(folder, &own) != 0) return true;
  if (::statx(folder, kMountName, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &point) != 0)
    return errno != ENOENT;
  if ((point.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (point.stx_attributes & STATX_ATTR_MOUNT_ROOT))
    return true;
  return ::makedev(point.stx_dev_major, point.stx_dev_minor) != own.st_dev;
}

// Takes away the keeper's folder `name` of the keepers' folder `keepers` (a
// descriptor), holding its lock: `held` (the keeper's own, at its end), else
// taken here, where no one holds it. Nothing is taken away while a mount
// stands at its mount point, nor where the folder is no folder of this
// user's (a link planted in its place is left as it is, and never
// followed); of what lies there only this system's own entries go, and the
// folder itself only once nothing else lies there. A keeper starting
// meanwhile makes again what it needs once it holds the lock (one that
// opened the lock file before it went takes a lock no one else holds by its
// name, and looks again). True when the folder is gone.
inline bool remove_keepers_folder(int keepers, const std::string& name, int held = -1) {
  const int folder = ::openat(keepers, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return errno == ENOENT;
  int lock = held;
  bool gone = false;
  [&] {
    struct stat own {};
    if (::fstat(folder, &own) != 0 || own.st_uid != ::geteuid()) return;
    if (lock < 0) {
      lock = ::openat(folder, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return;
    }
    // The lock held must be the one its name gives now: one another took
    // away meanwhile guards nothing.
    struct stat locked {};
    struct stat named {};
    if (::fstat(lock, &locked) != 0 || ::fstatat(folder, kLockName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino)
      return;
    if (mount_stands(folder)) return;
    if (::unlinkat(folder, kMountName, AT_REMOVEDIR) != 0 && errno != ENOENT) return;
    struct stat mark {};
    if (::fstatat(folder, kWantedName, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode))
      (void)::unlinkat(folder, kWantedName, 0);
    (void)::unlinkat(folder, kLockName, 0);
    gone = ::unlinkat(keepers, name.c_str(), AT_REMOVEDIR) == 0;
  }();
  if (lock >= 0 && lock != held) ::close(lock);
  ::close(folder);
  return gone;
}

}  // namespace qm::agents::keeping
