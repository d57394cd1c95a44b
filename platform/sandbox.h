// A kernel sandbox for a program, held by bubblewrap: the command line that
// runs a program under a plan of mounts and environment, the sandbox's
// system-call policy (a seccomp filter), and the probe that tells whether
// bubblewrap can run on this computer at all.
//
//   SandboxPlan plan;
//   plan.bwrap = "/usr/bin/bwrap";
//   plan.writable = {vault / "Notes"};
//   plan.read_only = {vault / ".git"};
//   plan.hidden = {vault / "Notes" / ".secrets"};
//   plan.home = home;  // an empty read-only home
//   auto policy = write_call_policy(folder / "s.seccomp");
//   auto argv = policed_sandbox_command(*policy, sandbox_arguments(plan, {"claude", "-p", "hi"}));
//   // argv is a whole command line: a tmux pane runs it as its own command
//
// Rules a caller must know:
// - The sandbox starts from an empty root: only what is granted shows. The
//   system's program and library folders and the few files of /etc a
//   program needs (kSystemFolders, kEtcEntries) are always granted,
//   read-only; then a fresh /dev, /proc and a private /tmp; then `home`, an
//   empty read-only folder of the sandbox's own; then the plan's lists:
//   `shown` read-only, `writable` over them, `pinned` over those (each
//   where it shows writable), `read_only` over those, `writable_inside`
//   over those again, and `hidden` last; `read_only` and
//   `writable_inside` folders that lie in a hidden one are bound again over
//   it; then the stand-ins of `kept_absent`, then `binds`, in their order,
//   and `links`. The root, `home` and every hidden
//   folder are made read-only at the end: a mount point the binds needed is
//   all they hold. Paths are taken with their links followed; paths that do
//   not exist are left out (bubblewrap needs a place to mount on).
// - A `kept_absent` path is one nothing may be made at. Where the place is
//   the sandbox's own (no grant of this computer shows it: the private
//   /tmp, an emptied folder), an empty, read-only stand-in that is no
//   folder is bound there: nothing can be made, written or moved there,
//   and a program that looks for a folder of that name finds none. Where a
//   grant shows the place it is left as the grant shows it (a stand-in's
//   mount point would be made on this computer), so a plan grants no such
//   place writable.
// - A hidden folder shows empty and read-only; a hidden file reads empty. A
//   hidden path that no grant shows is left alone: it is not there anyway.
// - The sandbox shares nothing of the kernel's it can change: it has its
//   own user, process, IPC, host-name and cgroup namespaces, may make no
//   namespace of its own, has no capabilities, and sees /proc/sys and
//   /proc/sysrq-trigger read-only and no /sys. Started by root, it runs as
//   kSandboxUserWhenRoot, never as root. The network is shared unless
//   `own_network` asks for a namespace of its own.
// - bubblewrap itself is started with exactly the environment the
//   sandboxed program gets (the caller's, less `unset_env`, plus `set_env`
//   and the marker variable kSandboxMarker set to "1"): its process 1 in
//   there keeps the environment it was started with, readable in
//   /proc/1/environ, so no variable left out may reach it.
// - policed_sandbox_command hands the policy file to bubblewrap on
//   descriptor kCallPolicyFd through a shell that replaces itself with
//   bubblewrap at once: nothing outside the sandbox stays behind in the
//   terminal.
#pragma once

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace qm::platform {

// Set to "1" inside every sandbox: programs that would start a daemon
// refuse to from there.
inline constexpr std::string_view kSandboxMarker = "QM_SANDBOXED";
inline constexpr int kCallPolicyFd = 3;
// Where bubblewrap reads its options from a file (sandbox_arguments_by_file).
inline constexpr int kSandboxOptionsFd = 4;
// The user and group a sandbox runs as when root starts it ("nobody", which
// the shown /etc/passwd names): files of root's outside show as its own.
inline constexpr unsigned kSandboxUserWhenRoot = 65534;
// The program that starts bubblewrap with the sandbox's environment.
inline constexpr std::string_view kEnvProgram = "/usr/bin/env";

// True when this process runs inside such a sandbox.
bool inside_sandbox();

// The system folders every sandbox sees read-only: a link among them (Debian
// makes /bin, /lib, /lib64 and /sbin links into /usr) is made the same link.
inline constexpr std::string_view kSystemFolders[] = {"/usr",   "/bin",   "/sbin",   "/lib",
                                                      "/lib32", "/lib64", "/libx32", "/opt"};
// The files and folders of /etc a program needs: users and groups, name
// resolution, certificates, time zone and locale, the dynamic linker's
// cache, the links of the alternatives system, git's and the shell's system
// settings. Of /etc/ssl only the certificates and OpenSSL's settings: its
// private folder holds the machine's keys. A link into the system folders
// is made the same link; another (resolv.conf into /run) shows its
// target's file.
inline constexpr std::string_view kEtcEntries[] = {"passwd",
                                                   "group",
                                                   "nsswitch.conf",
                                                   "hosts",
                                                   "host.conf",
                                                   "resolv.conf",
                                                   "gai.conf",
                                                   "services",
                                                   "protocols",
                                                   "ssl/certs",
                                                   "ssl/openssl.cnf",
                                                   "ca-certificates",
                                                   "ca-certificates.conf",
                                                   "localtime",
                                                   "timezone",
                                                   "locale.alias",
                                                   "locale.conf",
                                                   "default/locale",
                                                   "ld.so.cache",
                                                   "ld.so.conf",
                                                   "ld.so.conf.d",
                                                   "alternatives",
                                                   "os-release",
                                                   "mime.types",
                                                   "gitconfig",
                                                   "inputrc",
                                                   "profile",
                                                   "bash.bashrc",
                                                   "terminfo"};

// A bind to a place of its own choosing, for what the plan's lists cannot
// say: a folder shown at another path, a socket bound in.
struct SandboxBind {
  std::filesystem::path source;
  std::filesystem::path target;
  bool writable = false;
};

// A link made in the sandbox: `at` leads to `target` (taken as written).
struct SandboxLink {
  std::filesystem::path target;
  std::filesystem::path at;
};

struct SandboxPlan {
  std::filesystem::path bwrap = "bwrap";
  // An empty, read-only folder at this path (the home folder the sandbox
  // sees): what the lists grant inside it is all it holds.
  std::optional<std::filesystem::path> home;
  std::vector<std::filesystem::path> shown;
  std::vector<std::filesystem::path> writable;
  // Where a writable or pinned folder is bound from when not from itself: a
  // folder at or below a pair's first path (its real path) is bound from the
  // same place below the second (a file system that passes the first
  // through, refusing what it must); the binds made over it stay as they are.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> served_from;
  // Folders bound over themselves where they show writable, writable still:
  // a mount point cannot be renamed or removed, so what lies at the path
  // stays there, while what lies inside may change.
  std::vector<std::filesystem::path> pinned;
  std::vector<std::filesystem::path> read_only;
  std::vector<std::filesystem::path> writable_inside;
  std::vector<std::filesystem::path> hidden;
  std::vector<std::filesystem::path> kept_absent;
  // Bound last, in this order, source with its links followed, at the
  // target as given; left out where the source does not exist.
  std::vector<SandboxBind> binds;
  // Made after the binds, where nothing lies yet.
  std::vector<SandboxLink> links;
  std::vector<std::string> unset_env;
  std::vector<std::pair<std::string, std::string>> set_env;
  std::optional<std::filesystem::path> working_folder;
  // Whether bubblewrap reads the system-call policy from kCallPolicyFd.
  bool call_policy = true;
  // A network namespace of its own: only its loopback, no abstract socket
  // of the computer's, and only the Unix sockets bound in.
  bool own_network = false;
  // The size in bytes of every tmpfs the sandbox gets (its /tmp, its home,
  // its emptied folders); unsized where none is given.
  std::optional<std::uint64_t> tmpfs_size;
};

// The grants every sandbox starts with: the system folders and /etc's
// entries, read-only (bubblewrap's arguments for them, and the places they
// show). The same for every plan, so a start looks at them while its plan
// is made.
struct SystemGrants {
  std::vector<std::string> args;
  std::vector<std::filesystem::path> shown;
};
SystemGrants system_grants();

// kEnvProgram with the sandbox's environment, bubblewrap and its
// arguments, then "--" and `command`; with `system`, those grants as looked
// at already (system_grants), else looked at now.
std::vector<std::string> sandbox_arguments(const SandboxPlan& plan, const std::vector<std::string>& command,
                                           const SystemGrants* system = nullptr);
// The same, with bubblewrap's options (every mount, each folder named twice)
// written NUL-separated into a new private file at `options_file` and read
// by bubblewrap from kSandboxOptionsFd ("--args"): the command line stays
// short whatever the plan holds, as a tmux pane's command must (tmux refuses
// one past about 16 KB). Whoever runs it opens the file on that descriptor
// first (policed_sandbox_command, or a round's launcher). The file must lie
// where nothing sandboxed can write, since it says what the sandbox is.
Result<std::vector<std::string>> sandbox_arguments_by_file(const SandboxPlan& plan,
                                                           const std::vector<std::string>& command,
                                                           const std::filesystem::path& options_file,
                                                           const SystemGrants* system = nullptr);

// The sandbox's system-call policy, a list of what is refused (where the
// container runtimes' default refuses every call it does not list, so that
// agents' toolchains keep whatever calls they need): every call is let
// through but those of this table, each refused (EPERM,
// or ENOSYS for one answered as absent) as its rule says. Calls through
// another ABI than the native one (the 32-bit and x32 entries, where every
// rule would have to be made again) are refused whole.
enum class CallRule {
  refused,             // whatever its arguments
  absent,              // answered ENOSYS, as a kernel without it would
  new_namespace,       // with a flag that makes a new namespace
  terminal_input,      // the ioctls that push input into a terminal or reach the console
  unsafe_personality,  // any value but the harmless ones
  unix_socket,         // a new Unix-domain socket, unless the sandbox's network is its own
  file_lease,          // fcntl's F_SETLEASE
  memory_file,         // answered ENOSYS where memory files are not allowed (see call_policy_program)
};
struct CallPolicyEntry {
  std::string_view call;
  CallRule rule;
};
inline constexpr CallPolicyEntry kCallPolicy[] = {
    // io_uring's operations pass every rule here.
    {"io_uring_setup", CallRule::refused},
    {"io_uring_enter", CallRule::refused},
    {"io_uring_register", CallRule::refused},
    // Reading or changing another process: a debugger, its memory, its
    // descriptors, the kernel's comparison of two processes' resources.
    {"ptrace", CallRule::refused},
    {"process_vm_readv", CallRule::refused},
    {"process_vm_writev", CallRule::refused},
    {"pidfd_getfd", CallRule::refused},
    {"kcmp", CallRule::refused},
    // Programs and events of the kernel's, page faults handled by the caller.
    {"bpf", CallRule::refused},
    {"perf_event_open", CallRule::refused},
    {"userfaultfd", CallRule::refused},
    // The kernel keyring.
    {"keyctl", CallRule::refused},
    {"add_key", CallRule::refused},
    {"request_key", CallRule::refused},
    // Mounts and new mount trees.
    {"mount", CallRule::refused},
    {"umount", CallRule::refused},
    {"umount2", CallRule::refused},
    {"pivot_root", CallRule::refused},
    {"move_mount", CallRule::refused},
    {"open_tree", CallRule::refused},
    {"fsopen", CallRule::refused},
    {"fsconfig", CallRule::refused},
    {"fsmount", CallRule::refused},
    {"fspick", CallRule::refused},
    {"mount_setattr", CallRule::refused},
    // Namespaces: none joined, none made (bubblewrap keeps new user
    // namespaces from it too). clone3 passes its flags in memory, where no
    // rule can read them: on ENOSYS the C library starts threads with clone,
    // whose flags are read (an EPERM would fail every new thread).
    {"setns", CallRule::refused},
    {"clone", CallRule::new_namespace},
    {"unshare", CallRule::new_namespace},
    {"clone3", CallRule::absent},
    // The whole machine: another kernel, modules, accounting, swap, reboot.
    {"kexec_load", CallRule::refused},
    {"kexec_file_load", CallRule::refused},
    {"init_module", CallRule::refused},
    {"finit_module", CallRule::refused},
    {"delete_module", CallRule::refused},
    {"acct", CallRule::refused},
    {"swapon", CallRule::refused},
    {"swapoff", CallRule::refused},
    {"reboot", CallRule::refused},
    // TIOCSTI and TIOCLINUX.
    {"ioctl", CallRule::terminal_input},
    {"personality", CallRule::unsafe_personality},
    // A lease on a file it may read: its holder stalls every open of the
    // file for writing (the daemon's log, the index at a start) for the
    // kernel's lease-break time, 45 seconds by default.
    {"fcntl", CallRule::file_lease},
    // A Unix socket reaches past every hidden folder: the abstract ones
    // live in the network namespace, and a visible one may act as root.
    // Socket pairs between a program and its children stay open.
    {"socket", CallRule::unix_socket},
    // A file of memory the sandbox's mounts do not hold: one whose last
    // descriptor waits in a socket's queue, never mapped, shows nowhere a
    // count of the sandbox's memory can read it.
    {"memfd_create", CallRule::memory_file},
    {"memfd_secret", CallRule::memory_file},
};

// The policy as BPF, as bubblewrap reads it. `unix_sockets` lets new Unix
// sockets through, for a sandbox with a network of its own: it reaches only
// the sockets bound in. Without `memory_files`, memfd_create and
// memfd_secret answer ENOSYS, as a kernel without them would (callers then
// take a file of a tmpfs): for a sandbox whose memory is counted from what
// it holds and maps rather than by a cgroup.
Result<std::string> call_policy_program(bool unix_sockets = false, bool memory_files = true);
// Writes it into a new private file at `path` and gives the path back.
Result<std::filesystem::path> write_call_policy(const std::filesystem::path& path, bool unix_sockets = false,
                                                bool memory_files = true);

// /bin/sh -c "exec env ... bwrap ... 3<policy": the sandbox command with the
// policy file open on kCallPolicyFd; with `options_file`, that file open on
// kSandboxOptionsFd too, and removed once it is open.
std::vector<std::string> policed_sandbox_command(
    const std::filesystem::path& policy_file, const std::vector<std::string>& sandbox_command,
    const std::optional<std::filesystem::path>& options_file = std::nullopt);

// Runs bubblewrap once with the namespaces a sandbox uses (`true` inside):
// nothing when it works, else why not.
Result<void> probe_sandbox(const std::filesystem::path& bwrap);

}  // namespace qm::platform
