// A kernel sandbox for a program, held by bubblewrap: the command line that
// runs a program under a plan of mounts and environment, the seccomp filter
// that keeps the sandboxed program from typing into its terminal, and the
// probe that tells whether bubblewrap can run on this computer at all.
//
//   SandboxPlan plan;
//   plan.bwrap = "/usr/bin/bwrap";
//   plan.writable = {vault / "Notes"};
//   plan.read_only = {vault / ".git"};
//   plan.hidden = {home / ".ssh"};
//   auto filter = write_terminal_filter(folder / "s.seccomp");
//   auto argv = filtered_sandbox_command(*filter, sandbox_arguments(plan, {"claude", "-p", "hi"}));
//   // argv is a whole command line: a tmux pane runs it as its own command
//
// Rules a caller must know:
// - The whole file system is seen read-only, `shown` folders too (bound
//   again, for those the private /tmp would cover); `writable` binds come
//   over them, `read_only` over those, `writable_inside` over those again,
//   and `hidden` last; `read_only` and `writable_inside` folders that lie in
//   a hidden one are bound again over it. Paths are taken with their links
//   followed; paths that do not exist are left out (bubblewrap needs a place
//   to mount on).
// - A hidden folder shows empty and read-only; a hidden file reads empty.
// - The sandbox has its own user and process namespaces, no capabilities, a
//   private /tmp, and the marker variable kSandboxMarker set to "1"; the
//   network is shared unless `own_network` asks for a namespace of its own.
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

struct SandboxPlan {
  std::filesystem::path bwrap = "bwrap";
  std::vector<std::filesystem::path> shown;
  std::vector<std::filesystem::path> writable;
  std::vector<std::filesystem::path> read_only;
  std::vector<std::filesystem::path> writable_inside;
  std::vector<std::filesystem::path> hidden;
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

// The seccomp filter (BPF, as bubblewrap reads it) that refuses, with
// EPERM, the ioctls that push input into a terminal (TIOCSTI) or reach the
// console (TIOCLINUX), and new Unix-domain sockets (socketpair stays open);
// every other call, window-size changes included, is let through. With
// `unix_sockets`, for a sandbox with a network of its own (whose abstract
// sockets are its own), Unix-domain sockets are let through too.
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
