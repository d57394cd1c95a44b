// A kernel sandbox for a program, held by bubblewrap: the command line that
// runs a program under a plan of mounts and environment, the seccomp filter
// that keeps the sandboxed program from typing into its terminal, and the
// probe that tells whether bubblewrap can run on this computer at all.
//
//   SandboxPlan plan;
//   plan.bwrap = "/usr/bin/bwrap";
//   plan.writable = {vault / "Notes"};
//   plan.read_only = {vault / ".git"};
//   plan.hidden = {vault / "Notes" / ".secrets"};
//   plan.home = home;  // an empty read-only home
//   auto filter = write_terminal_filter(folder / "s.seccomp");
//   auto argv = filtered_sandbox_command(*filter, sandbox_arguments(plan, {"claude", "-p", "hi"}));
//   // argv is a whole command line: a tmux pane runs it as its own command
//
// Rules a caller must know:
// - The sandbox starts from an empty root: only what is granted shows. The
//   system's program and library folders and the few files of /etc a
//   program needs (kSystemFolders, kEtcEntries) are always granted,
//   read-only; then a fresh /dev, /proc and a private /tmp; then `home`, an
//   empty read-only folder of the sandbox's own; then the plan's lists:
//   `shown` read-only, `writable` over them, `read_only` over those,
//   `writable_inside` over those again, and `hidden` last; `read_only` and
//   `writable_inside` folders that lie in a hidden one are bound again over
//   it; then `binds`, in their order, and `links`. The root, `home` and every hidden
//   folder are made read-only at the end: a mount point the binds needed is
//   all they hold. Paths are taken with their links followed; paths that do
//   not exist are left out (bubblewrap needs a place to mount on).
// - A hidden folder shows empty and read-only; a hidden file reads empty. A
//   hidden path that no grant shows is left alone: it is not there anyway.
// - The sandbox has its own user and process namespaces, may make no
//   namespace of its own, has no capabilities, and has the marker variable
//   kSandboxMarker set to "1"; the network is shared unless `own_network`
//   asks for a namespace of its own.
// - filtered_sandbox_command hands the filter file to bubblewrap on
//   descriptor kSandboxFilterFd through a shell that replaces itself with
//   bubblewrap at once: nothing outside the sandbox stays behind in the
//   terminal.
#pragma once

#include <filesystem>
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
inline constexpr int kSandboxFilterFd = 3;

// True when this process runs inside such a sandbox.
bool inside_sandbox();

// The system folders every sandbox sees read-only: a link among them (Debian
// makes /bin, /lib, /lib64 and /sbin links into /usr) is made the same link.
inline constexpr std::string_view kSystemFolders[] = {"/usr",  "/bin",    "/sbin", "/lib",
                                                      "/lib32", "/lib64", "/libx32", "/opt"};
// The files and folders of /etc a program needs: users and groups, name
// resolution, certificates, time zone and locale, the dynamic linker's
// cache, the links of the alternatives system, git's and the shell's system
// settings. Of /etc/ssl only the certificates and OpenSSL's settings: its
// private folder holds the machine's keys. A link into the system folders
// is made the same link; another (resolv.conf into /run) shows its
// target's file.
inline constexpr std::string_view kEtcEntries[] = {
    "passwd",          "group",           "nsswitch.conf", "hosts",          "host.conf",
    "resolv.conf",     "gai.conf",        "services",      "protocols",      "ssl/certs",
    "ssl/openssl.cnf", "ca-certificates", "ca-certificates.conf", "localtime", "timezone",
    "locale.alias",    "locale.conf",     "default/locale", "ld.so.cache",   "ld.so.conf",
    "ld.so.conf.d",    "alternatives",    "os-release",    "mime.types",     "gitconfig",
    "inputrc",         "profile",         "bash.bashrc",   "terminfo"};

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
  std::vector<std::filesystem::path> read_only;
  std::vector<std::filesystem::path> writable_inside;
  std::vector<std::filesystem::path> hidden;
  // Bound last, in this order, source with its links followed, at the
  // target as given; left out where the source does not exist.
  std::vector<SandboxBind> binds;
  // Made after the binds, where nothing lies yet.
  std::vector<SandboxLink> links;
  std::vector<std::string> unset_env;
  std::vector<std::pair<std::string, std::string>> set_env;
  std::optional<std::filesystem::path> working_folder;
  // Whether bubblewrap reads a seccomp filter from kSandboxFilterFd.
  bool terminal_filter = true;
  // A network namespace of its own: only its loopback, no abstract socket
  // of the computer's, and only the Unix sockets bound in.
  bool own_network = false;
};

// bubblewrap and its arguments, then "--" and `command`.
std::vector<std::string> sandbox_arguments(const SandboxPlan& plan, const std::vector<std::string>& command);

// The seccomp filter (BPF, as bubblewrap reads it), after the container
// runtimes' default: refused with EPERM are the ioctls that push input into
// a terminal (TIOCSTI) or reach the console (TIOCLINUX); io_uring (its
// operations bypass every rule here); ptrace and process_vm_*; bpf,
// perf_event_open, userfaultfd; the kernel keyring; mounts and new mount
// trees; setns, and clone or unshare with a new-namespace flag; kexec,
// module loading, acct, swapon/swapoff, reboot; personality but for its
// harmless values; new Unix-domain sockets (socketpair stays open) unless
// `unix_sockets`, for a sandbox with a network of its own; and
// every call through another ABI than the native one (the 32-bit entry).
// clone3 answers ENOSYS, on which the C library falls back to clone (an
// EPERM would fail every new thread). Every other call is let through.
Result<std::string> terminal_filter_program(bool unix_sockets = false);
// Writes it into a new private file at `path` and gives the path back.
Result<std::filesystem::path> write_terminal_filter(const std::filesystem::path& path, bool unix_sockets = false);

// /bin/sh -c "exec bwrap ... 3<filter": the sandbox command with the filter
// file open on kSandboxFilterFd.
std::vector<std::string> filtered_sandbox_command(const std::filesystem::path& filter_file,
                                                  const std::vector<std::string>& sandbox_command);

// Runs bubblewrap once with the namespaces a sandbox uses (`true` inside):
// nothing when it works, else why not.
Result<void> probe_sandbox(const std::filesystem::path& bwrap);

}  // namespace qm::platform
