#include "decisions/permission_grants.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/rule_paths.h"
#include "decisions/shell_rule_checks.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

using base::ascii_lower;
using base::trim;

template <class List>
bool listed(const List& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// ---- The harmless shapes ----

// Programs that only show files or facts, whatever their arguments.
constexpr std::string_view kViewers[] = {"ls",
                                         "cat",
                                         "head",
                                         "tail",
                                         "wc",
                                         "du",
                                         "df",
                                         "stat",
                                         "grep",
                                         "egrep",
                                         "fgrep",
                                         "diff",
                                         "cmp",
                                         "pwd",
                                         "which",
                                         "realpath",
                                         "basename",
                                         "dirname",
                                         "get-childitem",
                                         "get-content",
                                         "select-string",
                                         "get-location",
                                         "test-path",
                                         "get-item",
                                         "resolve-path",
                                         "measure-object"};

// git's everyday subcommands whose every option is harmless: they show the
// repository, or stage and record what the person's notes hold.
constexpr std::string_view kGitViews[] = {"status", "log", "diff", "show", "blame", "ls-files", "add", "commit"};

// Build and test runners, whatever their arguments.
// Not make: with its words left open it runs any makefile's recipes
// ("-f /tmp/x.mk", "--eval").
constexpr std::string_view kRunners[] = {"ninja", "ctest",  "pytest", "tox",    "rspec",
                                         "jest",  "vitest", "mocha",  "phpunit"};

// Build and test runners by their subcommand.
struct Subcommands {
  std::string_view program;
  std::array<std::string_view, 4> first;
};
constexpr Subcommands kRunnerSubcommands[] = {
    {"cmake", {"--build"}},
    {"meson", {"compile", "test"}},
    {"npm", {"run", "run-script", "test", "t"}},
    {"pnpm", {"run", "test"}},
    {"yarn", {"run", "test"}},
    {"gradle", {"build", "test", "check"}},
    {"mvn", {"test", "verify", "package", "compile"}},
    {"dotnet", {"build", "test"}},
    {"swift", {"build", "test"}},
    {"cargo", {"build", "test", "check", "clippy"}},
    // The system's own tool command: the daemon judges each tool call.
    {"tallyfernd", {"tool"}},
};

constexpr std::string_view kHarmlessWrappers[] = {"nice", "timeout", "time", "stdbuf", "ionice", "sudo"};

// ---- What is never granted ----

constexpr std::string_view kPackageManagers[] = {
    "pip",    "pipx", "easy_install", "conda",          "mamba",          "micromamba", "apt", "apt-get", "aptitude",
    "dpkg",   "snap", "flatpak",      "brew",           "port",           "dnf",        "yum", "rpm",     "pacman",
    "zypper", "apk",  "nix-env",      "winget",         "choco",          "scoop",      "gem", "rustup",  "sdkmanager",
    "npx",    "bunx", "pnpx",         "install-module", "install-package"};

// JavaScript package managers' subcommands (and npm's abbreviations) that
// install, link or fetch and run packages. Not "ci" (and its spellings): it
// installs exactly what the project's lock file names.
constexpr std::string_view kNodeInstalls[] = {
    "install",      "i",  "in",      "ins",    "inst",    "insta", "instal", "isnt",   "isntall", "add",
    "install-test", "it", "link",    "ln",     "exec",    "x",     "dlx",    "create", "init",    "innit",
    "update",       "up", "upgrade", "udpate", "rebuild", "rb",    "dedupe", "ddp",    "global"};
constexpr std::string_view kNodePackageManagers[] = {"npm", "pnpm", "yarn", "bun", "cnpm"};

constexpr Subcommands kOtherInstalls[] = {
    {"cargo", {"install", "binstall"}},
    {"go", {"install", "get"}},
    {"uv", {"pip", "add", "tool", "sync"}},
    {"poetry", {"add", "install", "update", "self"}},
    {"composer", {"require", "install", "update", "global"}},
    {"dotnet", {"tool", "add", "workload"}},
    {"deno", {"install", "add"}},
};

constexpr std::string_view kSchedulers[] = {"crontab",
                                            "at",
                                            "batch",
                                            "systemd-run",
                                            "launchctl",
                                            "schtasks",
                                            "service",
                                            "update-rc.d",
                                            "chkconfig",
                                            "register-scheduledtask",
                                            "new-scheduledtask",
                                            "set-scheduledtask",
                                            "start-scheduledtask"};
// systemctl's subcommands that only show units; every other one starts,
// stops, enables or changes one.
constexpr std::string_view kSystemctlViews[] = {"status",
                                                "show",
                                                "list-units",
                                                "list-timers",
                                                "list-unit-files",
                                                "list-sockets",
                                                "list-jobs",
                                                "list-dependencies",
                                                "is-active",
                                                "is-enabled",
                                                "is-failed",
                                                "is-system-running",
                                                "cat",
                                                "help"};

constexpr std::string_view kRemoteLogins[] = {
    "ssh",     "slogin", "scp",     "sftp",    "rsh",         "rlogin",          "rexec",         "rcp",
    "telnet",  "mosh",   "autossh", "sshpass", "ssh-copy-id", "xfreerdp",        "rdesktop",      "vncviewer",
    "remmina", "winrs",  "psexec",  "plink",   "putty",       "enter-pssession", "new-pssession", "invoke-command"};

constexpr std::string_view kDisplayAndBus[] = {"xdotool",
                                               "ydotool",
                                               "xte",
                                               "wtype",
                                               "xvkbd",
                                               "xwd",
                                               "import",
                                               "scrot",
                                               "gnome-screenshot",
                                               "grim",
                                               "slurp",
                                               "spectacle",
                                               "maim",
                                               "xclip",
                                               "xsel",
                                               "wl-copy",
                                               "wl-paste",
                                               "xinput",
                                               "xprop",
                                               "xwininfo",
                                               "xrandr",
                                               "xset",
                                               "xhost",
                                               "xauth",
                                               "xmodmap",
                                               "xkbcomp",
                                               "wmctrl",
                                               "xkill",
                                               "x11vnc",
                                               "dbus-send",
                                               "dbus-monitor",
                                               "dbus-launch",
                                               "dbus-run-session",
                                               "dbus-update-activation-environment",
                                               "gdbus",
                                               "busctl",
                                               "qdbus",
                                               "qdbus6",
                                               "qdbus-qt5",
                                               "gsettings",
                                               "dconf",
                                               "notify-send",
                                               "xdg-open",
                                               "xdg-settings",
                                               "xdg-mime",
                                               "gio",
                                               "kioclient",
                                               "kioclient5",
                                               "kstart",
                                               "gnome-open",
                                               "exo-open",
                                               "gtk-launch",
                                               "loginctl"};
// Variables that point a program at the person's display or session bus.
constexpr std::string_view kDisplayVariables[] = {"display", "wayland_display", "dbus_session_bus_address",
                                                  "xauthority"};

// Programs that fetch or connect: every word may name the host.
constexpr std::string_view kNetworkPrograms[] = {"curl",
                                                 "wget",
                                                 "http",
                                                 "https",
                                                 "xh",
                                                 "httpie",
                                                 "aria2c",
                                                 "nc",
                                                 "ncat",
                                                 "netcat",
                                                 "socat",
                                                 "lynx",
                                                 "w3m",
                                                 "links",
                                                 "elinks",
                                                 "openssl",
                                                 "grpcurl",
                                                 "websocat",
                                                 "ab",
                                                 "wrk",
                                                 "invoke-webrequest",
                                                 "invoke-restmethod",
                                                 "iwr",
                                                 "irm"};

// Texts that reach this computer's own sockets or the desktop's.
constexpr std::string_view kLocalSockets[] = {
    "/dev/tcp/",   "/dev/udp/",        "/tmp/.x11-unix",  "unix:path=",    "unix-connect",
    "unix-client", "abstract-connect", "abstract-client", "--unix-socket", "--abstract-unix-socket",
    "/run/user/",  "/run/dbus/"};

// Files and folders whose contents some program later runs or loads as
// settings outside a round: shell start-up files, git's settings and hooks,
// autostart entries and units, tmux's settings, Obsidian's plugins, and the
// folders of the person's own programs.
constexpr std::string_view kRunLaterPlaces[] = {".bashrc",
                                                ".bash_profile",
                                                ".bash_login",
                                                ".bash_logout",
                                                ".profile",
                                                ".zshrc",
                                                ".zshenv",
                                                ".zprofile",
                                                ".zlogin",
                                                ".zlogout",
                                                ".kshrc",
                                                ".mkshrc",
                                                ".cshrc",
                                                ".tcshrc",
                                                ".login",
                                                ".xinitrc",
                                                ".xprofile",
                                                ".xsession",
                                                ".xsessionrc",
                                                ".pam_environment",
                                                ".envrc",
                                                ".gitconfig",
                                                ".tmux.conf",
                                                ".obsidian",
                                                ".git/config",
                                                ".git/hooks",
                                                ".git/info",
                                                ".config/git",
                                                ".config/fish",
                                                ".config/environment.d",
                                                ".config/autostart",
                                                ".config/systemd",
                                                ".local/share/systemd",
                                                ".local/share/applications",
                                                ".config/tmux",
                                                ".local/bin",
                                                ".npm-global",
                                                ".claude/local",
                                                ".cargo/bin",
                                                ".bun/bin",
                                                ".deno/bin",
                                                ".volta/bin",
                                                ".nvm",
                                                ".local/share/corvel-works"};

// The system's program folders, as places a command writes to.
// The kernel's settings and devices (/proc, /sys) count with them.
constexpr std::string_view kProgramFolders[] = {"/usr/", "/bin/",  "/sbin/", "/opt/",  "/lib/",     "/lib64/",
                                                "/etc/", "/proc/", "/sys/",  "~/bin/", "$home/bin/"};
// Programs whose arguments are places they write.
constexpr std::string_view kWriters[] = {"cp",        "mv",        "install",     "ln",       "tee",     "touch",
                                         "chmod",     "chown",     "mkdir",       "rsync",    "dd",      "truncate",
                                         "patch",     "unzip",     "tar",         "sed",      "cpio",    "ditto",
                                         "copy-item", "move-item", "set-content", "out-file", "new-item"};

// True when `text` holds `place` as a whole path: after the start or a "/",
// "~", "=", ":" or quote, and before the end or a "/" or quote.
bool names_place(std::string_view text, std::string_view place) {
  for (size_t pos = 0; (pos = text.find(place, pos)) != std::string_view::npos; ++pos) {
    const bool left = pos == 0 || std::string_view("/~=:'\"").find(text[pos - 1]) != std::string_view::npos;
    const size_t end = pos + place.size();
    const bool right = end == text.size() || std::string_view("/'\"").find(text[end]) != std::string_view::npos;
    if (left && right) return true;
  }
  return false;
}

// The first operand after the program (options skipped), lower-cased.
std::string first_operand(const ShellWords& words, size_t program) {
  for (size_t i = program + 1; i < words.size(); ++i) {
    if (!words[i].starts_with('-')) return ascii_lower(words[i]);
  }
  return {};
}

bool subcommand_listed(const Subcommands* table, size_t size, std::string_view program, std::string_view first) {
  for (size_t i = 0; i < size; ++i) {
    if (table[i].program == program && !first.empty() && listed(table[i].first, first)) return true;
  }
  return false;
}

template <size_t N>
bool subcommand_listed(const Subcommands (&table)[N], std::string_view program, std::string_view first) {
  return subcommand_listed(table, N, program, first);
}

// An IPv4 address in every form inet_aton reads: one to four parts, each
// decimal, octal (leading 0) or hexadecimal (0x).
std::optional<std::uint32_t> ipv4_address(std::string_view text) {
  std::vector<std::uint64_t> parts;
  size_t at = 0;
  while (true) {
    const size_t dot = text.find('.', at);
    std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (part.empty()) return std::nullopt;
    int base = 10;
    if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
      base = 16;
      part.remove_prefix(2);
    } else if (part.size() > 1 && part[0] == '0') {
      base = 8;
      part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
      int digit = -1;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      if (digit < 0 || digit >= base) return std::nullopt;
      value = value * base + digit;
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
    if (parts.size() == 4) return std::nullopt;
  }
  std::uint64_t address = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    address |= parts[i] << (24 - 8 * i);
  }
  const unsigned rest_bits = 32 - 8 * static_cast<unsigned>(parts.size() - 1);
  if (rest_bits < 32 && parts.back() >= (1ull << rest_bits)) return std::nullopt;
  return static_cast<std::uint32_t>(address | parts.back());
}

bool private_ipv4(std::uint32_t a) {
  const auto in = [&](std::uint32_t net, int bits) { return bits == 0 || (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
         in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xE0000000, 3);
}

bool private_ipv6(std::string_view text) {
  std::string address(text.substr(0, text.find('%')));  // a zone index ("fe80::1%eth0")
  unsigned char b[16];
  if (::inet_pton(AF_INET6, address.c_str(), b) != 1) return false;
  const bool zero_head = std::all_of(b, b + 10, [](unsigned char c) { return c == 0; });
  if (zero_head && ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0))) {
    const std::uint32_t v4 = (std::uint32_t{b[12]} << 24) | (b[13] << 16) | (b[14] << 8) | b[15];
    return private_ipv4(v4);  // ::1 and :: fall in 0.0.0.0/8 too
  }
  const bool nat64 = b[0] == 0 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B &&
                     std::all_of(b + 4, b + 12, [](unsigned char c) { return c == 0; });
  if (nat64) return private_ipv4((std::uint32_t{b[12]} << 24) | (b[13] << 16) | (b[14] << 8) | b[15]);
  return (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || b[0] == 0xFF;
}

// The host of a URL in `word` ("scheme://user@host:port/path").
std::optional<std::string> url_host(std::string_view word) {
  const size_t scheme = word.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = word.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
  return std::string(rest.substr(0, rest.find(':')));
}

// A word of a network program that may name a host: "user@host", "host:port",
// "[v6]:port", socat's "tcp:host:port", curl's "--resolve x:80:127.0.0.1".
bool word_names_private_host(std::string_view word) {
  if (auto host = url_host(word)) return private_host(*host);
  std::string_view rest = word;
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return private_host(rest.substr(1, rest.find(']') - 1));
  if (std::count(rest.begin(), rest.end(), ':') >= 2 && private_ipv6(rest)) return true;
  // Bare words count as addresses only in a dotted form or by name: "0" and
  // "8080" are a time limit or a port.
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t end = rest.find_first_of(":,=", start);
    const std::string_view piece =
        rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const bool dotted_or_named =
        piece.find('.') != std::string_view::npos || piece.find_first_not_of("0123456789") != std::string_view::npos;
    if (!piece.empty() && dotted_or_named && private_host(piece)) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool installs_packages(std::string_view program, const ShellWords& words, size_t at) {
  const std::string_view bare = without_version(program);
  if (listed(kPackageManagers, program) || listed(kPackageManagers, bare)) return true;
  const std::string first = first_operand(words, at);
  if (listed(kNodePackageManagers, program))
    return (program == "yarn" && first.empty()) || listed(kNodeInstalls, first);
  if (subcommand_listed(kOtherInstalls, program, first)) return true;
  // python -m pip, python3 -m ensurepip
  if (bare == "python" || bare == "py") {
    for (size_t i = at + 1; i + 1 < words.size(); ++i) {
      if (words[i] == "-m") return words[i + 1] == "pip" || words[i + 1] == "ensurepip";
    }
  }
  return false;
}

// sysctl writes /proc/sys: "-w", "-p" and "--system" load settings, and so
// does any "key=value" word.
bool sets_kernel_settings(std::string_view program, const ShellWords& words, size_t at) {
  if (program != "sysctl") return false;
  for (size_t i = at + 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.find('=') != std::string::npos || w == "--system" || w.starts_with("--load") || w.starts_with("--write") ||
        (w.starts_with('-') && !w.starts_with("--") &&
         (w.find('w') != std::string::npos || w.find('p') != std::string::npos))) {
      return true;
    }
  }
  return false;
}

bool schedules_work(std::string_view program, const ShellWords& words, size_t at) {
  if (listed(kSchedulers, program)) return true;
  if (program == "systemctl") return !listed(kSystemctlViews, first_operand(words, at));
  return false;
}

}  // namespace

bool private_host(std::string_view text) {
  std::string host = ascii_lower(trim(text));
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  while (host.ends_with('.')) host.pop_back();
  if (host.empty()) return false;
  for (std::string_view name : {"localhost", "localhost.localdomain", "ip6-localhost", "ip6-loopback"}) {
    if (host == name) return true;
  }
  for (std::string_view tail : {".localhost", ".local", ".internal", ".lan", ".home.arpa"}) {
    if (host.ends_with(tail)) return true;
  }
  if (host.find(':') != std::string::npos) return private_ipv6(host);
  if (const auto v4 = ipv4_address(host)) return private_ipv4(*v4);
  return false;
}

bool harmless_prefix(const ShellWords& words, const CommandRun& run) {
  if (!run.program || run.script || words.empty()) return false;
  if (words.front().find('=') != std::string::npos && !words.front().starts_with('-')) return false;
  for (const ShellWrapper& w : run.wrappers) {
    if (!listed(kHarmlessWrappers, w.name)) return false;
    if (w.name == "sudo" && (!w.user || w.login_shell)) return false;
  }
  const std::string& word = words[*run.program];
  // A program named by a path may be one the round wrote.
  if (word.find_first_of("/\\") != std::string::npos) return false;
  const std::string program = program_name(word);
  if (listed(kViewers, program) || listed(kRunners, program)) return true;
  const size_t next = *run.program + 1;
  const std::string first = next < words.size() ? ascii_lower(words[next]) : std::string();
  if (program == "git") return listed(kGitViews, first);
  return subcommand_listed(kRunnerSubcommands, program, first);
}

bool never_granted(const ShellWords& words, const CommandRun& run) {
  for (const std::string& w : words) {
    if (w.find('=') == std::string::npos || w.starts_with('-')) break;
    if (listed(kDisplayVariables, ascii_lower(w.substr(0, w.find('='))))) return true;
  }
  std::vector<std::string> lower;
  for (const std::string& w : words) {
    std::string l = ascii_lower(w);
    std::replace(l.begin(), l.end(), '\\', '/');
    lower.push_back(std::move(l));
  }
  for (const std::string& w : lower) {
    if (names_raw_device(w) || names_interpreter_start_file(w)) return true;
    for (std::string_view s : kLocalSockets) {
      if (w.find(s) != std::string::npos) return true;
    }
    for (std::string_view place : kRunLaterPlaces) {
      if (names_place(w, place)) return true;
    }
    if (auto host = url_host(w); host && private_host(*host)) return true;
  }
  // A wrapper that runs the rest as a unit, elsewhere or on the display.
  for (const ShellWrapper& wrapper : run.wrappers) {
    if (listed(kSchedulers, wrapper.name) || listed(kRemoteLogins, wrapper.name) ||
        listed(kDisplayAndBus, wrapper.name)) {
      return true;
    }
  }
  if (!run.program) return false;
  const size_t at = *run.program;
  const std::string program = program_name(words[at]);
  if (container_reaches_host(words, run) || reaches_beyond_the_round(words, run) ||
      sets_kernel_settings(program, words, at) || makes_repository(words, run)) {
    return true;
  }
  if (installs_packages(program, words, at) || schedules_work(program, words, at) || listed(kRemoteLogins, program) ||
      listed(kDisplayAndBus, program)) {
    return true;
  }
  if (listed(kNetworkPrograms, program)) {
    for (size_t i = at + 1; i < lower.size(); ++i) {
      if (word_names_private_host(lower[i])) return true;
    }
  }
  // Where the command writes: a writer's operands, and what follows a ">".
  std::vector<std::string_view> targets;
  const bool writer = listed(kWriters, program);
  for (size_t i = at + 1; i < lower.size(); ++i) {
    const std::string& w = lower[i];
    if (writer) targets.push_back(w);
    if (const size_t gt = w.rfind('>'); gt != std::string::npos) {
      if (gt + 1 < w.size())
        targets.push_back(std::string_view(w).substr(gt + 1));
      else if (i + 1 < lower.size())
        targets.push_back(lower[i + 1]);
    }
  }
  for (std::string_view target : targets) {
    for (std::string_view folder : kProgramFolders) {
      if (target.starts_with(folder) || target.find("=" + std::string(folder)) != std::string_view::npos) return true;
    }
  }
  return false;
}

bool in_note_folder(std::string_view given, const std::optional<PermissionVault>& vault) {
  std::string path(trim(given));
  std::replace(path.begin(), path.end(), '\\', '/');
  const auto under_root = [&](std::string absolute) -> std::optional<std::string> {
    if (!vault || vault->root.empty()) return std::nullopt;
    std::string root = vault->root;
    while (root.size() > 1 && root.ends_with('/')) root.pop_back();
    if (!absolute.starts_with(root + "/")) return std::nullopt;
    return absolute.substr(root.size() + 1);
  };
  std::optional<std::string> relative;
  if (path.starts_with("//")) {
    relative = under_root(path.substr(1));
  } else if (path.starts_with("~/")) {
    if (vault && !vault->home.empty()) relative = under_root(vault->home + path.substr(1));
  } else if (path.starts_with('/')) {
    // "/x" is the working folder's own in the agent's rules; "/c:" a drive.
    if (!(path.size() >= 3 && path[2] == ':')) relative = path.substr(1);
  } else if (!path.starts_with('~') && !path.starts_with('$') && !path.starts_with('%')) {
    relative = path;
  }
  if (!relative) return false;
  bool first = true;
  for (std::string_view part : split_on(*relative, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.starts_with('[') || part.starts_with('?')) return false;
    if (first) {
      if (has_glob(part) || (part.starts_with('.') && part != ".tmp")) return false;
      first = false;
    } else if (part.starts_with('.')) {
      return false;
    }
  }
  return !first;
}

bool names_one_folder(std::string_view given) {
  std::string_view path = trim(given);
  if (path.ends_with("/**"))
    path.remove_suffix(3);
  else if (path.ends_with("/*"))
    path.remove_suffix(2);
  return !path.empty() && !has_glob(path);
}

}  // namespace qm::decisions
