// What a round may be granted on a card, beyond the judge's objections: a
// closed set of harmless shapes for the rules that leave something open (a
// prefix, a wildcard, a pattern), and the commands that are never granted
// however exactly they are written.
//
//   const ShellWords w{"npm", "run", "build"};
//   harmless_prefix(w, command_run(w))        // true: a build runner
//   const ShellWords x{"xdotool", "type", "hi"};
//   never_granted(x, command_run(x))           // true: it drives the display
//   in_note_folder("//v/Notes/**", PermissionVault{"/v", ""})   // true
//
// Pure text functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "decisions/shell_words.h"

namespace qm::decisions {

// The vault a round works in: its root as an absolute path, and the home
// folder that "~/" rules are read with (empty: none).
struct PermissionVault {
  std::string root;
  std::string home;
};

// A prefix or wildcard shell rule ending at `words` is one of the known
// harmless shapes: a file viewer (ls, cat, head, grep, ...), read-only git
// (status, log, diff, show, blame, ls-files), a build or test runner (make,
// ninja, cmake --build, ctest, pytest, npm run / test, ...), or the
// system's own tool command; behind nothing but nice, timeout, time, stdbuf,
// ionice or sudo -u (another user), with no assignment in front.
bool harmless_prefix(const ShellWords& words, const CommandRun& run);

// One simple command that is never granted: it installs packages, schedules
// work (crontab, at, timers, units), logs in remotely, drives the display or
// the session bus, reaches a loopback or private address, or names a file
// that would make a program run later (shell start-up files, git's
// settings and hooks, autostart entries, Obsidian's plugins) or writes into
// a program folder.
bool never_granted(const ShellWords& words, const CommandRun& run);

// A host name or address of this computer or its private network:
// localhost (and "*.localhost"), ".local", ".internal", ".lan" and
// ".home.arpa" names, and the loopback, private, link-local, shared,
// unspecified and multicast addresses in any form an address is read in
// ("127.1", "0x7f000001", "[::ffff:127.0.0.1]").
bool private_host(std::string_view host);

// An edit rule's path lies in one of the vault's note folders: a top-level
// folder whose name does not begin with "." (or ".tmp"), with no component
// below it that begins with "." (".obsidian", ".git") or is "..". Relative
// paths ("Notes/**", "./Notes/x.md", "/Notes/**") are the working folder's,
// which is the vault; "//" paths and "~/" paths are matched against the
// vault that is given (none: never).
bool in_note_folder(std::string_view path, const std::optional<PermissionVault>& vault);

// A read rule's pattern names one folder (or file) outright: no glob but a
// trailing "/**" or "/*".
bool names_one_folder(std::string_view path);

}  // namespace qm::decisions
