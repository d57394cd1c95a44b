#include "core-lib/integrations/fence/agent_sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <span>

#include "core-lib/integrations/fence/round_limits.h"
#include "core-lib/integrations/fence/round_limits_watch.h"
#include "core-lib/integrations/fence/round_network.h"
#include "core-lib/integrations/fence/planted_kinds.h"
#include "core-lib/integrations/fence/quarantines.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "core-lib/integrations/fence/vault_keeper_rules.h"
#include "base/bounded_read.h"
#include "decisions/tool_entries.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/processes.h"

extern char** environ;

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAgentSandboxLog = "quillmoor::integrations::agents::sandbox";

// Histories and token files of Linux programs that the home guard's folder
// list does not name: a shell history holds the passwords typed on command
// lines, the others hold registry and service tokens.
constexpr std::string_view kLinuxSecretsBesideTheList[] = {".bash_history",
                                                           ".zsh_history",
                                                           ".histfile",
                                                           ".python_history",
                                                           ".node_repl_history",
                                                           ".psql_history",
                                                           ".mysql_history",
                                                           ".sqlite_history",
                                                           ".lesshst",
                                                           ".viminfo",
                                                           ".npmrc",
                                                           ".yarnrc",
                                                           ".pypirc",
                                                           ".vault-token",
                                                           ".Xauthority",
                                                           ".ICEauthority",
                                                           ".cargo/credentials",
                                                           ".cargo/credentials.toml",
                                                           ".terraform.d",
                                                           ".pki",
                                                           ".config/op",
                                                           ".config/hub",
                                                           ".local/share/recently-used.xbel"};

// What in Claude Code's home makes it run commands (hooks, status line, key
// helpers, plugins with their servers) or take instructions, each time the
// person starts it.
constexpr std::string_view kAgentHomeEntriesThatRun[] = {
    "settings.json", "settings.local.json", "CLAUDE.md", "plugins", "hooks", "commands", "agents",
    "skills",        "output-styles"};

// The same for Codex: its configuration names servers and notification
// commands, the others are instructions and prompts.
constexpr std::string_view kCodexHomeEntriesThatRun[] = {"config.toml", "AGENTS.md", "prompts", "rules"};

// What an entry of those lists holds when the person has none: the text of
// an empty file of its kind, or none for a folder.
std::optional<std::string_view> empty_form(std::string_view entry) {
  if (entry.ends_with(".json")) return "{}\n";
  if (entry.ends_with(".md") || entry.ends_with(".toml")) return "";
  return std::nullopt;
}

// Keeps the entries of an agent home that make an agent run something
// read-only for a round that writes that home (`home`, seen in the sandbox
// at `seen_at`). Only what exists can be bound read-only, and one that is
// missing the round could make in the home it writes, where the next agent
// would run it, perhaps outside: so a missing one is made first, empty,
// which to the agent is the same as none.
void keep_entries_read_only(std::vector<platform::SandboxBind>& binds, const fs::path& home, const fs::path& seen_at,
                            std::span<const std::string_view> entries) {
  for (std::string_view entry : entries) {
    const fs::path path = home / entry;
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) {
      if (const auto text = empty_form(entry)) {
        if (auto made = platform::write_new_file_synced(path, *text); !made && made.error().os_error() != EEXIST)
          log::warn(kAgentSandboxLog, "{} could not be made: {}", path.string(), made.error().display());
      } else {
        fs::create_directory(path, ec);
      }
    }
    binds.push_back({path, seen_at / entry, false});
  }
}

// The variables that lead out of the sandbox: to the person's terminal
// server (and the folder of its sockets), SSH and GPG agents, desktop
// session and display.
constexpr std::string_view kVariablesLeadingOut[] = {"TMUX",
                                                     "TMUX_PANE",
                                                     "TMUX_TMPDIR",
                                                     "SSH_AUTH_SOCK",
                                                     "SSH_AGENT_PID",
                                                     "GPG_AGENT_INFO",
                                                     "DBUS_SESSION_BUS_ADDRESS",
                                                     "DISPLAY",
                                                     "WAYLAND_DISPLAY",
                                                     "XAUTHORITY",
                                                     "SESSION_MANAGER"};

// The caches of the tools agents run, each in the round's private /tmp (npm
// reads no XDG variable, and wants its folder in the home otherwise).
constexpr std::pair<std::string_view, std::string_view> kRoundCaches[] = {{"XDG_CACHE_HOME", "/tmp/.cache"},
                                                                          {"npm_config_cache", "/tmp/.cache/npm"},
                                                                          {"PIP_CACHE_DIR", "/tmp/.cache/pip"},
                                                                          {"CARGO_HOME", "/tmp/.cache/cargo"}};

// The sign-in variables of each agent: the agent needs them, so they stay.
constexpr std::string_view kClaudeSignIn[] = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"};
constexpr std::string_view kCodexSignIn[] = {"OPENAI_API_KEY", "CODEX_API_KEY"};

// A variable named as credentials are (GITHUB_TOKEN, AWS_SECRET_ACCESS_KEY,
// PGPASSWORD, ...): the daemon's environment may hold the person's, and a
// round must not read them from its own.
bool names_a_credential(std::string_view name) {
  for (std::string_view word :
       {"TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL", "API_KEY", "ACCESS_KEY", "PRIVATE_KEY"})
    if (name.find(word) != std::string_view::npos) return true;
  return name.ends_with("_KEY");
}

// A value that is an address holding a sign-in (postgres://ada:pw@host/db,
// a reporting DSN https://key@host/1): whatever its variable is called, what
// comes before the "@" is a secret.
bool holds_a_sign_in(std::string_view value) {
  const std::size_t scheme = value.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return false;
  const std::string_view rest = value.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

std::vector<std::string> credential_variables(AgentHome agent) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
    if (name.empty() || !(names_a_credential(name) || holds_a_sign_in(value))) continue;
    const auto& kept = agent == AgentHome::claude ? std::span<const std::string_view>(kClaudeSignIn)
                                                  : std::span<const std::string_view>(kCodexSignIn);
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    out.emplace_back(name);
  }
  return out;
}

// A name for the copies of a plan made for no named session.
std::string unnamed_plan_name() {
  static std::atomic<unsigned> counter{0};
  return "plan-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

bool at_or_under(const fs::path& path, const fs::path& folder) {
  auto p = path.lexically_normal(), f = folder.lexically_normal();
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end() || (std::next(fi) == f.end() && fi->empty());
}

fs::path real_or_given(const fs::path& path) {
  if (auto real = platform::resolved_path(path)) return *real;
  std::error_code ec;
  auto real = fs::weakly_canonical(path, ec);
  return ec ? path : real;
}

// A folder the configuration or the environment names for agents to write
// may be written unless it would open the home folder or the configuration
// folder whole.
bool may_be_writable(const fs::path& folder, const std::optional<fs::path>& home,
                     const std::optional<fs::path>& config_dir) {
  const fs::path f = real_or_given(folder);
  if (f == f.root_path()) return false;
  if (home && at_or_under(real_or_given(*home), f)) return false;
  if (config_dir && at_or_under(real_or_given(*config_dir), f)) return false;
  return true;
}

// The vault root's own files that the agents read: their instructions, the
// project's tool servers, and git's rules for the vault (without them git
// inside lists them as deleted). The rest of the root stays out of sight.
constexpr std::string_view kVaultRootFilesTheAgentReads[] = {"CLAUDE.md", "AGENTS.md", ".mcp.json", ".gitignore",
                                                             ".gitattributes"};

bool in_system_folder(const fs::path& real) {
  // Asked for every program of every program folder: the path is made
  // normal once, and the system's folders (normal already) are compared as
  // text.
  const std::string normal = real.lexically_normal().string();
  for (std::string_view folder : platform::kSystemFolders)
    if (normal.starts_with(folder) && (normal.size() == folder.size() || normal[folder.size()] == '/')) return true;
  return false;
}

// The folder a linked program needs beside it: the package it belongs to
// where it lies in node_modules (its other files come along), else its own
// folder.
fs::path program_folder(const fs::path& real) {
  if (real.native().find("node_modules") == std::string::npos) return real.parent_path();
  fs::path root;
  fs::path package;
  int after = -1;
  for (const auto& part : real) {
    root /= part;
    if (after >= 0) {
      ++after;
      if (after == 1 && part.string().starts_with('@')) continue;
      package = root;
      after = -1;
    }
    if (part == "node_modules") after = 0;
  }
  return package.empty() ? real.parent_path() : package;
}

// What an interpreter line names: a program by its path, or through env a
// word to look up on the search path.
struct InterpreterName {
  std::string text;
  bool on_search_path = false;
};

// The interpreter line of `script`: itself, or through env the first word
// that is not an option.
std::optional<InterpreterName> interpreter_named(const fs::path& script) {
  // The line alone is read: a program of a hundred megabytes is not.
  char head[256];
  const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  const std::string_view text(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (!text.starts_with("#!")) return std::nullopt;
  std::string_view line =
      text.substr(2, text.find('\n') == std::string_view::npos ? std::string_view::npos : text.find('\n') - 2);
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = line.find_first_of(" \t", start);
    words.emplace_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    at = end == std::string_view::npos ? line.size() : end;
  }
  if (words.empty()) return std::nullopt;
  if (fs::path(words[0]).filename() != "env") return InterpreterName{words[0], false};
  for (std::size_t i = 1; i < words.size(); ++i)
    if (!words[i].starts_with('-') && words[i].find('=') == std::string::npos) return InterpreterName{words[i], true};
  return std::nullopt;
}

// What one folder of programs held when it was last looked through: the
// entries to follow as programs (links, and every file of a package) and
// the interpreter lines of its own scripts, each with the script's stamp.
// Adding, removing or renaming an entry changes the folder's stamp, so while
// the folder's stamp is the same its entries are not listed again: a version
// manager's folder of shims holds hundreds of scripts, each of whose first
// lines every round's start would read. A script rewritten in place leaves
// the folder as it was, so each script's own stamp is compared, and only a
// script whose stamp moved is read again. The links are still followed
// afresh each time, since what they lead to may change without the folder.
// A folder or script changed in the last seconds is not kept: a change
// within the file system's clock tick would leave its time as it was.
struct ProgramScript {
  fs::path name;
  platform::FileStamp stamp;
  std::optional<InterpreterName> interpreter;
};
struct ProgramFolderLook {
  fs::path real;
  platform::FileStamp stamp;
  std::vector<fs::path> followed;
  std::vector<ProgramScript> scripts;
};

constexpr auto kProgramFolderSettled = std::chrono::seconds(2);
constexpr std::size_t kProgramFoldersKept = 512;

struct ProgramFolderLooks {
  std::mutex lock;
  std::map<fs::path, ProgramFolderLook> by_folder;
  std::atomic<std::uint64_t> entries_read{0};
};

ProgramFolderLooks& program_folder_looks() {
  static ProgramFolderLooks looks;
  return looks;
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
bool settled(const platform::FileStamp& stamp, long long now) {
  return now - stamp.modified_ns > std::chrono::nanoseconds(kProgramFolderSettled).count();
}

// The look at `folder` (whose real place is `real`), kept or made afresh.
ProgramFolderLook look_at_program_folder(const fs::path& folder, const fs::path& real) {
  const std::optional<platform::FileStamp> stamp = platform::file_stamp(folder);
  ProgramFolderLooks& looks = program_folder_looks();
  const long long now = now_ns();
  if (stamp) {
    std::optional<ProgramFolderLook> kept;
    {
      std::lock_guard hold(looks.lock);
      if (const auto it = looks.by_folder.find(folder);
          it != looks.by_folder.end() && it->second.real == real && it->second.stamp == *stamp)
        kept = it->second;
    }
    if (kept) {
      bool all_settled = true;
      bool moved = false;
      for (ProgramScript& script : kept->scripts) {
        const std::optional<platform::FileStamp> now_stamp = platform::file_stamp(real / script.name);
        if (now_stamp != script.stamp) {
          moved = true;
          script.stamp = now_stamp.value_or(platform::FileStamp{});
          script.interpreter = now_stamp ? interpreter_named(real / script.name) : std::nullopt;
        }
        if (!now_stamp || !settled(*now_stamp, now)) all_settled = false;
      }
      if (moved && all_settled) {
        std::lock_guard hold(looks.lock);
        looks.by_folder.insert_or_assign(folder, *kept);
      } else if (moved) {
        std::lock_guard hold(looks.lock);
        looks.by_folder.erase(folder);
      }
      return std::move(*kept);
    }
  }
  ProgramFolderLook look{real, stamp.value_or(platform::FileStamp{}), {}, {}};
  // A file of the folder itself (not a link) lies where the folder's grant
  // shows it already: only its interpreter is left to grant. In a package's
  // folder the package is granted, as for a link.
  const bool in_package = real.native().find("node_modules") != std::string::npos;
  bool all_settled = stamp && settled(*stamp, now);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    looks.entries_read.fetch_add(1, std::memory_order_relaxed);
    std::error_code kind;
    if (it->is_symlink(kind) || in_package) {
      if (it->is_symlink(kind) || it->is_regular_file(kind)) look.followed.push_back(it->path());
    } else if (it->is_regular_file(kind)) {
      const fs::path script = real / it->path().filename();
      const std::optional<platform::FileStamp> script_stamp = platform::file_stamp(script);
      if (!script_stamp || !settled(*script_stamp, now)) all_settled = false;
      look.scripts.push_back(ProgramScript{it->path().filename(), script_stamp.value_or(platform::FileStamp{}),
                                           interpreter_named(script)});
    }
  }
  if (all_settled && !ec) {
    std::lock_guard hold(looks.lock);
    if (looks.by_folder.size() >= kProgramFoldersKept) looks.by_folder.clear();
    looks.by_folder.insert_or_assign(folder, look);
  }
  return look;
}

// The folders of the search path outside the system's, read-only, with the
// real places of the programs linked from them (~/.local/bin/claude and the
// release it points at) and of their interpreters.
void add_program_grants(platform::SandboxPlan& plan, const std::optional<fs::path>& home,
                        const std::function<bool(const fs::path&)>& grantable, const FenceHost& host) {
  std::vector<fs::path> granted;
  const auto grant_once = [&](const fs::path& folder) {
    const fs::path real = real_or_given(folder);
    if (in_system_folder(real) || !grantable(real)) return false;
    for (const fs::path& g : granted)
      if (at_or_under(real, g)) return true;
    granted.push_back(real);
    plan.shown.push_back(real);
    return true;
  };
  // Every program of a folder of scripts lies in that same folder: each
  // folder is decided once.
  std::map<fs::path, bool> decided;
  const auto grant = [&](const fs::path& folder) {
    if (const auto known = decided.find(folder); known != decided.end()) return known->second;
    const bool shown = grant_once(folder);
    decided.emplace(folder, shown);
    return shown;
  };
  // A folder of scripts names the same few interpreters ("#!/usr/bin/env
  // bash" in every one of a version manager's shims): each is looked up on
  // the search path once.
  std::map<std::string, std::optional<fs::path>> looked_up;
  std::set<std::string> interpreters;
  const auto look_up = [&](const std::string& word) {
    auto [at, added] = looked_up.try_emplace(word);
    if (added) at->second = platform::find_on_search_path(word);
    return at->second;
  };
  const auto grant_named_interpreter = [&](const std::optional<InterpreterName>& named) {
    if (!named) return;
    const auto interpreter = named->on_search_path ? look_up(named->text) : std::optional<fs::path>(named->text);
    if (!interpreter || !interpreters.insert(interpreter->native()).second) return;
    if (auto real_interpreter = platform::resolved_path(*interpreter); real_interpreter)
      if (!in_system_folder(*real_interpreter)) grant(program_folder(*real_interpreter));
  };
  // The links of a folder often lead to one program (a toolchain's
  // proxies): each real program is looked at once.
  std::set<fs::path> programs;
  const auto grant_program = [&](const fs::path& program) {
    const auto real = platform::resolved_path(program);
    if (!real || in_system_folder(*real) || !programs.insert(*real).second) return;
    grant(program_folder(*real));
    grant_named_interpreter(interpreter_named(*real));
  };
  // Where the daemon finds the programs it starts in a round: the person's
  // own program folders, the Node.js versions, the managed runtime, and the
  // search path.
  std::vector<fs::path> folders = host.program_folders(home);
  if (const char* search = std::getenv("PATH"))
    for (std::string_view rest = search; !rest.empty();) {
      const std::size_t colon = rest.find(':');
      folders.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!folder.is_absolute() || !fs::is_directory(folder, ec) || !grant(folder)) continue;
    const ProgramFolderLook look = look_at_program_folder(folder, real_or_given(folder));
    for (const fs::path& program : look.followed) grant_program(program);
    for (const ProgramScript& script : look.scripts)
      if (script.interpreter) grant_named_interpreter(*script.interpreter);
  }
}

}  // namespace

std::uint64_t program_folder_entries_read() {
  return program_folder_looks().entries_read.load(std::memory_order_relaxed);
}

namespace {

// What a round may write: the folders bound writable over the read-only
// ones, and those bound writable again inside a read-only one. `make`
// makes the folders that are the system's own, as a round's start needs
// them; the question whether a path is a round's to write makes nothing.
struct RoundGrants {
  std::vector<fs::path> writable;
  std::vector<fs::path> writable_inside;
  // The round's own log, hook-drop and wake-up folders, when the grants are
  // a named session's.
  std::optional<fs::path> own_logs;
  std::optional<fs::path> own_hook_drop;
  std::optional<fs::path> own_wakeups;
};

// A session's own folder under `parent`, made private when `make`; with no
// session named, every session's (the question what a round can write).
std::optional<fs::path> own_folder(const fs::path& parent, std::string_view session, bool make) {
  if (session.empty()) return parent;
  const fs::path folder = parent / std::string(session);
  if (!make) return folder;
  if (auto made = platform::make_private_folders(folder); !made) {
    log::warn(kAgentSandboxLog, "round {}: {} could not be made: {}", session, folder.string(), made.error().display());
    return std::nullopt;
  }
  return folder;
}

RoundGrants round_grants(const fs::path& vault, AgentHome agent, const std::optional<fs::path>& home,
                         const std::optional<fs::path>& config_dir, bool make, std::string_view session,
                         const FenceHost& host) {
  RoundGrants grants;
  std::error_code ec;
  // Writable: the note folders, and the folders the round writes its cache,
  // logs and temporary files in. A folder of the vault counts only where its
  // links lead inside the vault: a link that a sync brought in must not open
  // the home folder.
  const fs::path real_vault = real_or_given(vault);
  const auto inside_vault = [&](const fs::path& p) { return at_or_under(real_or_given(p), real_vault); };
  // Nor does a folder that is the vault's root or holds it (a folder of
  // the vault that leads back to it, a configured folder at or above it):
  // writable, the root would take a settings folder of a name the vault
  // lacks, which the programs would read as the vault's settings.
  const auto holds_vault = [&](const fs::path& p) { return at_or_under(real_vault, real_or_given(p)); };
  const auto below_vault = [&](const fs::path& p) { return inside_vault(p) && !holds_vault(p); };
  for (fs::directory_iterator it(vault, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (!name.starts_with('.') && it->is_directory(kind) && below_vault(it->path()))
      grants.writable.push_back(it->path());
  }
  if (make) fs::create_directories(vault / ".tmp", ec);
  if (below_vault(vault / ".tmp")) grants.writable.push_back(vault / ".tmp");
  for (const fs::path& folder : host.configured_folders()) {
    if (may_be_writable(folder, home, config_dir) && !holds_vault(folder))
      grants.writable.push_back(folder);
    else if (make)
      log::warn(kAgentSandboxLog, "{} stays read-only for agents: it holds the home, configuration or vault folder",
                folder.string());
  }
  // Of the log folder only the round's own log folder in it, which takes
  // the tool server's and the hooks' log: the rest (the daemon's and the
  // app's logs, whose lines the diagnostics and bug reports carry, and
  // those not made yet) is shown read-only. The vault's cache folder (the
  // index, the daemon's port file, queued notes and held rounds) and the
  // application's temporary folder (the access token, caches the daemon's
  // routes serve from) stay read-only: what lies there the daemon trusts as
  // its own.
  if (make && base::app_logs_dir().is_absolute()) fs::create_directories(base::app_logs_dir(), ec);
  if (base::app_logs_dir().is_absolute()) {
    grants.own_logs = own_folder(base::rounds_logs_folder_path(), session, make);
    if (grants.own_logs) grants.writable_inside.push_back(*grants.own_logs);
  }

  // The rounds' shared agent folder, never the person's, is where the
  // round's own home is shown (agent_sandbox_plan binds it); the shared one
  // itself no round writes. With no session named, every round's home.
  if (make) make_round_agent_home(agent, host);
  if (session.empty() && !make) grants.writable_inside.push_back(host.round_agent_homes_folder());

  // The round's own folders for what the daemon takes from it: its hook's
  // refused requests and the wake-ups its tool server books. Each is one
  // round's alone, so no round writes what is read as another's.
  for (auto [parent, own] : {std::pair{host.hook_drop_folder(vault), &grants.own_hook_drop},
                             std::pair{host.wakeups_folder(vault), &grants.own_wakeups}}) {
    if (!inside_vault(parent)) continue;
    *own = own_folder(parent, session, make);
    if (*own) grants.writable_inside.push_back(**own);
  }
  // The done folder of this session alone: a done file it writes for
  // another session lies where nothing reads it.
  if (session.empty()) {
    grants.writable_inside.push_back(host.done_files_folder());
  } else if (!make) {
    grants.writable_inside.push_back(host.session_done_folder_path(session));
  } else if (auto done = host.session_done_folder(session)) {
    grants.writable_inside.push_back(*done);
  } else {
    log::warn(kAgentSandboxLog, "round {}: its done folder could not be made: {}", session, done.error().display());
  }
  return grants;
}

// Each step of the path's resolution, link by link: the path as given, each
// link's target spliced in for the rest, up to the real path. A round that
// can write any of these steps decides where the path leads.
std::vector<fs::path> resolution_steps(const fs::path& path) {
  std::error_code ec;
  fs::path given = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) return {path};
  given = given.lexically_normal();
  std::vector<fs::path> steps = {given};
  // The parts still to walk, the next one last.
  std::vector<fs::path> pending;
  const auto push_front = [&](const fs::path& p) {
    std::vector<fs::path> parts;
    for (const auto& part : p.relative_path()) parts.push_back(part);
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push_front(given);
  fs::path at = "/";
  for (int links = 0; !pending.empty();) {
    const fs::path part = pending.back();
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    if (!fs::is_symlink(fs::symlink_status(next, ec))) {
      at = next;
      continue;
    }
    const fs::path target = fs::read_symlink(next, ec);
    if (ec || ++links > 40) break;
    if (target.is_absolute()) at = "/";
    push_front(target);
    fs::path whole = at;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) whole /= *it;
    steps.push_back(whole.lexically_normal());
  }
  steps.push_back(at.lexically_normal());
  return steps;
}

std::string userns_settings() {
  std::string out = std::to_string(::geteuid());
  for (const char* file : {"/proc/sys/user/max_user_namespaces", "/proc/sys/kernel/unprivileged_userns_clone",
                           "/proc/sys/kernel/apparmor_restrict_unprivileged_userns"}) {
    auto text = base::read_bounded(file, base::FileKind::data);
    out += "|" + (text ? *text : std::string("-"));
  }
  return out;
}

struct ProbeKey {
  std::string bwrap;
  std::int64_t modified = 0;
  std::uint64_t inode = 0;
  std::string kernel;
  friend bool operator==(const ProbeKey&, const ProbeKey&) = default;
};

ProbeKey probe_key(const std::optional<fs::path>& bwrap) {
  ProbeKey key;
  key.kernel = userns_settings();
  if (!bwrap) return key;
  key.bwrap = bwrap->string();
  struct stat st {};
  if (::stat(bwrap->c_str(), &st) == 0) {
    key.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    key.inode = static_cast<std::uint64_t>(st.st_ino);
  }
  return key;
}

struct ProbeMemory {
  std::mutex lock;
  std::optional<ProbeKey> key;
  std::chrono::steady_clock::time_point at;
  bool usable = false;
};

ProbeMemory& probe_memory() {
  static ProbeMemory memory;
  return memory;
}

constexpr auto kProbeKept = std::chrono::minutes(10);

}  // namespace

Result<fs::path> agent_sandbox_ready() {
  const auto bwrap = platform::find_on_search_path("bwrap");
  const ProbeKey key = probe_key(bwrap);
  ProbeMemory& memory = probe_memory();
  std::lock_guard hold(memory.lock);
  const auto now = std::chrono::steady_clock::now();
  if (!memory.key || !(*memory.key == key) || now - memory.at > kProbeKept) {
    bool usable = false;
    if (!bwrap) {
      log::warn(kAgentSandboxLog, "bubblewrap is not on the search path: agent sessions cannot be fenced");
    } else if (auto probed = platform::probe_sandbox(*bwrap); !probed) {
      log::warn(kAgentSandboxLog, "bubblewrap cannot fence agent sessions here: {}", probed.error().display());
    } else {
      usable = true;
    }
    memory.key = key;
    memory.at = now;
    memory.usable = usable;
  }
  if (!memory.usable || !bwrap) return fail(std::string(kRoundsPausedText));
  return *bwrap;
}

namespace {

// The answer of agent_sandbox_ready for the status and the round launcher:
// kept for a second while the search path and the user stay the same, since
// every GET /status asks and a fresh look (a search of the search path,
// three kernel settings, a stat) would be most of the request's system
// calls.
struct FenceAnswer {
  std::mutex lock;     // the fields below; never held while a look runs
  std::mutex looking;  // held by the one thread that looks afresh
  std::optional<std::chrono::steady_clock::time_point> at;
  std::string search_path;
  uid_t user = 0;
  bool ready = false;
  // Until when a look already on its way (the daemon's start) is left to
  // come, in place of a status request starting its own.
  std::optional<std::chrono::steady_clock::time_point> coming_until;
};

FenceAnswer& fence_answer() {
  static FenceAnswer answer;
  return answer;
}

constexpr auto kFenceAnswerKept = std::chrono::seconds(1);
// A start's look that never came (its thread did not start) stops holding
// the status back after this.
constexpr auto kFenceLookComing = std::chrono::seconds(30);

std::optional<std::string> paused_text(bool ready) {
  if (ready) return std::nullopt;
  return std::string(kRoundsPausedText);
}

// Before the first probe has answered: paused where there is no bubblewrap
// to probe, else no pause known yet.
std::optional<std::string> answer_before_any_probe() {
  return platform::find_on_search_path("bwrap") ? std::nullopt : paused_text(false);
}

std::optional<std::string> rounds_paused_answer(bool wait) {
  FenceAnswer& kept = fence_answer();
  const char* path = std::getenv("PATH");
  const std::string search_path = path ? path : "";
  const uid_t user = ::geteuid();
  const auto fresh = [&](std::chrono::steady_clock::time_point now) {
    return kept.at && now - *kept.at < kFenceAnswerKept && kept.search_path == search_path && kept.user == user;
  };
  bool coming = false;
  {
    std::lock_guard hold(kept.lock);
    const auto now = std::chrono::steady_clock::now();
    if (fresh(now)) return paused_text(kept.ready);
    coming = !wait && !kept.at && kept.coming_until && now < *kept.coming_until;
  }
  if (coming) return answer_before_any_probe();
  std::unique_lock looking(kept.looking, std::defer_lock);
  if (wait) {
    looking.lock();
  } else if (!looking.try_lock()) {
    // Another thread is looking (a probe may take a few milliseconds):
    // the last answer stands meanwhile.
    {
      std::lock_guard hold(kept.lock);
      if (kept.at) return paused_text(kept.ready);
    }
    return answer_before_any_probe();
  }
  {
    std::lock_guard hold(kept.lock);
    if (fresh(std::chrono::steady_clock::now())) return paused_text(kept.ready);
  }
  const bool ready = agent_sandbox_ready().has_value();
  std::lock_guard hold(kept.lock);
  kept.ready = ready;
  kept.at = std::chrono::steady_clock::now();
  kept.search_path = search_path;
  kept.user = user;
  kept.coming_until.reset();
  return paused_text(ready);
}

struct BlockedFolder {
  std::mutex lock;
  std::optional<UnseenFolder> folder;
};
BlockedFolder& blocked_folder() {
  static BlockedFolder blocked;
  return blocked;
}

}  // namespace

void note_rounds_blocked(const std::optional<UnseenFolder>& folder) {
  BlockedFolder& blocked = blocked_folder();
  std::lock_guard hold(blocked.lock);
  blocked.folder = folder;
}

std::optional<UnseenFolder> rounds_blocked_folder() {
  BlockedFolder& blocked = blocked_folder();
  std::lock_guard hold(blocked.lock);
  return blocked.folder;
}

std::optional<std::string> rounds_paused_reason() { return rounds_paused_answer(true); }

std::optional<std::string> rounds_paused_reason_without_waiting() { return rounds_paused_answer(false); }

void fence_look_coming() {
  FenceAnswer& kept = fence_answer();
  std::lock_guard hold(kept.lock);
  if (!kept.at) kept.coming_until = std::chrono::steady_clock::now() + kFenceLookComing;
}

namespace {

// The round's own agent home, made fresh with only the sign-in in it, bound
// writable where its agent looks (the rounds' Claude Code folder, or where
// Codex looks for its home), over the shared one, which no round then
// reaches; what in the shared one makes an agent run something or follow
// instructions is shown read-only over it, as it was made, so that a round
// can set no hook for the next round's agent nor for one started outside.
// Where no home can be made the place shows empty and read-only instead.
void bind_own_agent_home(platform::SandboxPlan& plan, AgentHome agent, std::string_view session,
                         const FenceHost& host) {
  const auto shared = host.shared_agent_home(agent);
  const auto place = agent == AgentHome::claude ? shared : host.codex_home_seen_by_codex();
  if (!shared || !place || !place->is_absolute()) return;
  const std::string name = session.empty() ? unnamed_plan_name() : std::string(session);
  if (auto own = host.make_round_agent_home(name, agent)) {
    plan.binds.push_back({*own, *place, true});
  } else {
    log::warn(kAgentSandboxLog, "round {}: {}; its agent starts without a home of its own", name,
              own.error().display());
    plan.hidden.push_back(*place);
  }
  keep_entries_read_only(plan.binds, *shared, *place,
                         agent == AgentHome::claude ? std::span<const std::string_view>(kAgentHomeEntriesThatRun)
                                                    : std::span<const std::string_view>(kCodexHomeEntriesThatRun));
}

// What of the sessions folder, hidden whole, the program of the session
// named `files_of` reads: its launch script and its agent's settings file
// (which may carry the person's agent variables), each read-only at its own
// path. A file not written is left out; every other session's files, and
// the transcript records, are not there.
void bind_own_session_files(platform::SandboxPlan& plan, std::string_view files_of, const FenceHost& host) {
  if (files_of.empty()) return;
  for (const fs::path& file : {host.launch_script_path(files_of), host.session_settings_path(files_of)})
    plan.binds.push_back({file, file, false});
}

}  // namespace

namespace {

// What in a git folder makes git run a program or look elsewhere for its
// settings: its settings, hooks, the info folder, a common folder or work
// tree it is sent to, the worktrees and submodules it keeps, and HEAD.
constexpr std::string_view kGitEntriesThatSteer[] = {"config", "config.worktree", "hooks",   "info", "commondir",
                                                     "gitdir", "worktrees",       "modules", "HEAD"};
// Of those, what a repository may lack and the round could then make, with
// what an empty one means to git (the same as none): a folder, or an empty
// settings file. A missing commondir or gitdir has no empty form git takes.
constexpr std::string_view kGitFoldersMadeEmpty[] = {"hooks", "info", "worktrees", "modules"};
constexpr std::string_view kGitFilesMadeEmpty[] = {"config.worktree"};

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// A folder git takes for a repository's own: HEAD beside objects and refs,
// or a commondir (a linked work tree's folder, whose objects lie there).
bool is_git_folder(const fs::path& folder) {
  std::error_code ec;
  if (!is_folder(folder) || fs::symlink_status(folder / "HEAD", ec).type() == fs::file_type::not_found) return false;
  if (fs::symlink_status(folder / "commondir", ec).type() == fs::file_type::regular) return true;
  return is_folder(folder / "objects") && is_folder(folder / "refs");
}

// The folder a file (a `.git` file's "gitdir: " line, a commondir) names,
// taken as git takes it: relative to the file's own folder.
std::optional<fs::path> folder_named_in(const fs::path& file, std::string_view prefix) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
  auto text = base::read_bounded(file, base::FileKind::data);
  if (!text || !text->starts_with(prefix)) return std::nullopt;
  std::string named = text->substr(prefix.size());
  while (!named.empty() && (named.back() == '\n' || named.back() == '\r' || named.back() == ' ')) named.pop_back();
  if (named.empty()) return std::nullopt;
  const fs::path path = fs::path(named).is_absolute() ? fs::path(named) : file.parent_path() / named;
  return path.lexically_normal();
}

// The person's repositories in the places a round writes, as git would
// take them: each `.git` folder, each folder a `.git` file names, each
// folder holding HEAD beside objects and refs (a bare repository), and the
// common folder each of those names. Found from the entries the plan's
// walk met, so a start walks nothing more; each costs a few stats.
std::vector<fs::path> persons_git_folders(const std::vector<PlantedEntry>& found, const fs::path& vault,
                                          const std::vector<fs::path>& writable) {
  std::vector<fs::path> real_writable;
  for (const fs::path& w : writable) real_writable.push_back(real_or_given(w));
  const auto round_writes = [&](const fs::path& real) {
    return std::any_of(real_writable.begin(), real_writable.end(),
                       [&](const fs::path& w) { return at_or_under(real, w); });
  };
  std::vector<fs::path> out;
  const auto add = [&](const fs::path& folder) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(folder, ec)) || !is_git_folder(folder)) return false;
    const fs::path real = real_or_given(folder);
    if (!round_writes(real) || std::find(out.begin(), out.end(), real) != out.end()) return false;
    out.push_back(real);
    return true;
  };
  for (const PlantedEntry& entry : found) {
    const fs::path path = vault / fs::path(entry.path);
    const std::string name = path.filename().string();
    if (!vault::names_git_entry(name)) continue;
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(path, ec).type();
    std::optional<fs::path> folder;
    if (type == fs::file_type::directory)
      folder = path;  // a .git folder (a folder named HEAD is none)
    else if (type == fs::file_type::regular && path.filename().native().starts_with('.'))
      folder = folder_named_in(path, "gitdir: ");
    else if (type == fs::file_type::regular || type == fs::file_type::symlink)
      folder = path.parent_path();  // HEAD: its folder, where it is a repository
    if (!folder || !add(*folder)) continue;
    // A linked work tree's folder sends git on to the common one.
    if (auto common = folder_named_in(*folder / "commondir", "")) add(*common);
  }
  return out;
}

// Binds read-only what of the person's repositories makes git run or look
// elsewhere: in a round the repository whole; in the person's own session
// only that, so that its agent can still commit there (objects, refs and
// the index stay writable). In that session what the repository lacks is
// made empty first, where an empty one is the same to git as none, and the
// repository's folder is pinned where it lies: renamed, it would be no
// repository to the watch, which would take its HEAD for a plant. Where the
// person's session writes through the keepers (`kept`), the keeper refuses
// all of that at every write in a git folder it knows by its name or its
// HEAD, and keeps the repository where it lies: nothing is bound, so the
// agent's own rebase can detach and move HEAD. A repository whose steering
// parts hold a link stays read-only whole either way (a write through the
// link reaches what it points to).
void keep_persons_repositories_read_only(platform::SandboxPlan& plan, const std::vector<fs::path>& folders,
                                         bool persons_session, bool kept) {
  for (const fs::path& folder : folders) {
    std::error_code ec;
    bool whole = !persons_session;
    if (!whole)
      for (std::string_view entry : kGitEntriesThatSteer)
        if (fs::is_symlink(fs::symlink_status(folder / entry, ec))) whole = true;
    if (whole) {
      plan.read_only.push_back(folder);
      continue;
    }
    const bool keepers_git_folder =
        names_a_git_folder(folder.filename().string()) || fs::exists(fs::symlink_status(folder / "HEAD", ec));
    if (kept && keepers_git_folder) continue;
    for (std::string_view made : kGitFoldersMadeEmpty)
      if (fs::symlink_status(folder / made, ec).type() == fs::file_type::not_found)
        fs::create_directory(folder / made, ec);
    for (std::string_view made : kGitFilesMadeEmpty)
      if (fs::symlink_status(folder / made, ec).type() == fs::file_type::not_found)
        if (auto written = platform::write_new_file_synced(folder / made, ""); !written)
          log::warn(kAgentSandboxLog, "{} could not be made: {}", (folder / made).string(), written.error().display());
    plan.pinned.push_back(folder);
    for (std::string_view entry : kGitEntriesThatSteer)
      if (fs::symlink_status(folder / entry, ec).type() != fs::file_type::not_found)
        plan.read_only.push_back(folder / entry);
  }
}

}  // namespace

// The person's own repositories and tool settings below the note folders
// (those the quarantine knows by name, there before the session starts)
// are bound read-only: git, direnv or an editor runs what they hold,
// outside the fence. A link is left as a link: a bind would show its
// target. The repositories git would take there are bound as
// keep_persons_repositories_read_only says. Gives the entries found.
std::vector<PlantedEntry> keep_persons_tool_entries_read_only(platform::SandboxPlan& plan, const fs::path& vault,
                                                              bool persons_session, bool kept,
                                                              std::vector<UnseenFolder>* unseen) {
  std::error_code ec;
  std::vector<PlantedEntry> found = planted_entries_in(round_places_among(vault, plan.writable), unseen);
  const std::vector<fs::path> repositories = persons_git_folders(found, vault, plan.writable);
  for (const PlantedEntry& entry : found) {
    const fs::path path = vault / fs::path(entry.path);
    if (fs::is_symlink(fs::symlink_status(path, ec))) continue;
    // What lies in a repository (its own folder, the HEAD of its reflog)
    // is bound with the repository below.
    const fs::path real = real_or_given(path);
    if (std::any_of(repositories.begin(), repositories.end(), [&](const fs::path& r) { return at_or_under(real, r); }))
      continue;
    plan.read_only.push_back(path);
  }
  keep_persons_repositories_read_only(plan, repositories, persons_session, kept);
  return found;
}

platform::SandboxPlan agent_sandbox_plan(const fs::path& vault, AgentHome agent, const FenceHost& host,
                                         const fs::path& bwrap, std::string_view session,
                                         std::vector<PlantedEntry>* persons_entries, std::vector<UnseenFolder>* unseen,
                                         bool through_keepers, bool* kept_out, VaultWrites* writes_out) {
  platform::SandboxPlan plan;
  plan.bwrap = bwrap;
  const auto home = base::home_dir();
  const auto config_dir = host.configuration_folder();
  std::error_code ec;

  // The home folder the round sees is one of its own, empty and read-only:
  // no file of the person's home is there but what is granted below.
  if (home && home->is_absolute()) plan.home = *home;
  const auto grantable = [&](const fs::path& folder) { return may_be_writable(folder, home, config_dir); };

  // Read-only: what the agent reads in the vault's root, the daemon's
  // cache of the vault (its port file), the application's temporary
  // folder, the sessions folder (emptied below but for the session's own
  // files), the configuration folder, the daemon's program tree (the tool
  // server and the hooks run from it) and the programs of the search path.
  for (std::string_view file : kVaultRootFilesTheAgentReads) plan.shown.push_back(vault / file);
  plan.shown.push_back(host.vault_cache_folder());
  plan.shown.push_back(base::app_temp_dir());
  plan.shown.push_back(host.sessions_folder_path());
  if (config_dir) plan.shown.push_back(*config_dir);
  if (const auto self = platform::current_executable(); self && self->has_parent_path()) {
    const fs::path folder = self->parent_path();
    const fs::path tree = folder.parent_path();
    if (!tree.empty() && grantable(tree))
      plan.shown.push_back(tree);
    else if (grantable(folder))
      plan.shown.push_back(folder);
  }
  // The program folders take the longest to look through (every program
  // of each, with its interpreter line): they are looked through while the
  // rest of the plan is made, and join the shown folders at this place.
  const std::size_t programs_at = plan.shown.size();
  auto programs = std::async(std::launch::async, [&] {
    platform::SandboxPlan found;
    add_program_grants(found, home, grantable, host);
    return std::move(found.shown);
  });
  // git's identity: the person's settings for it, read-only.
  if (home) {
    plan.shown.push_back(*home / ".gitconfig");
    plan.shown.push_back(*home / ".config" / "git" / "config");
  }

  const RoundGrants grants = round_grants(vault, agent, home, config_dir, true, session, host);
  plan.writable = grants.writable;
  plan.writable_inside = grants.writable_inside;
  const bool persons_session = host.persons_session(session);
  // The keepers serve the writable folders where they can run: started
  // before the binds over those folders are chosen, which rest on them.
  // Where they cannot, the supervisor holds them, or nothing can and they
  // are read-only.
  const VaultWrites writes =
      through_keepers ? hold_vault_writes(plan, vault, persons_session, host) : VaultWrites::keeper;
  const bool kept = through_keepers && writes == VaultWrites::keeper;
  if (kept_out) *kept_out = kept;
  if (writes_out) *writes_out = writes;
  if (base::app_logs_dir().is_absolute()) plan.shown.push_back(base::app_logs_dir());
  // The other rounds' own folders are not shown; the round's own are named
  // to the programs inside.
  plan.hidden.push_back(base::rounds_logs_folder_path());
  plan.hidden.push_back(host.hook_drop_folder(vault));
  plan.hidden.push_back(host.wakeups_folder(vault));
  for (const auto& [own, variable] : {std::pair{grants.own_logs, base::kRoundLogsVariable},
                                      std::pair{grants.own_hook_drop, base::kRoundHookDropVariable},
                                      std::pair{grants.own_wakeups, base::kRoundWakeupsVariable}})
    if (own && !session.empty()) plan.set_env.emplace_back(std::string(variable), own->string());
  // The sessions folder holds every session's launch script, settings and
  // transcript record: a session sees only its own files there and its own
  // done folder (granted above). It comes before the folders hidden inside
  // it (the rounds' homes, a quarantine): emptied after them, it would
  // cover their mounts, and bubblewrap could not make them read-only.
  plan.hidden.push_back(host.sessions_folder_path());
  bind_own_session_files(plan, session, host);
  // The rounds' homes: each round sees only its own, where its agent looks.
  plan.hidden.push_back(host.round_agent_homes_folder());
  bind_own_agent_home(plan, agent, session, host);

  // Read-only even where a writable folder above would open them.
  // An Obsidian folder in a writable one holds the plugins (scripts) that
  // Obsidian runs, unfenced, when the person opens the notes there: made
  // empty where there is none, so that the round cannot make one.
  const std::vector<fs::path> writable_folders = plan.writable;
  for (const fs::path& folder : writable_folders) {
    const fs::path obsidian = folder / ".obsidian";
    if (fs::symlink_status(obsidian, ec).type() == fs::file_type::not_found) fs::create_directory(obsidian, ec);
    plan.read_only.push_back(obsidian);
  }
  std::vector<UnseenFolder> unseen_here;
  std::vector<PlantedEntry> persons =
      keep_persons_tool_entries_read_only(plan, vault, persons_session, kept, &unseen_here);
  if (unseen)
    for (const UnseenFolder& folder : unseen_here)
      unseen->push_back({(vault / fs::path(folder.name)).string(), folder.too_deep});
  if (persons_entries) *persons_entries = std::move(persons);
  plan.read_only.push_back(vault / ".claude");
  plan.read_only.push_back(vault / ".git");
  // The vault's settings folders, of every name the programs read: those it
  // has read-only, and where it has none of a name, nothing can be made
  // there (the programs in here would take it for the vault's settings).
  for (std::string_view settings : base::kVaultSettingsFolderNames) {
    plan.read_only.push_back(vault / settings);
    plan.kept_absent.push_back(vault / settings);
  }
  if (config_dir) plan.read_only.push_back(*config_dir);

  // Hidden where a grant would show them: the folders the home guard never
  // reads, the daemon's private folder and the older keys folder, the
  // desktop's and tmux's sockets.
  const std::string home_text = home ? home->string() : std::string();
  for (const auto& closed : host.closed_folders(vault.string(), home_text)) plan.hidden.emplace_back(closed.path);
  if (home)
    for (std::string_view secret : kLinuxSecretsBesideTheList) plan.hidden.push_back(*home / secret);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) plan.hidden.emplace_back(runtime);
  plan.hidden.push_back("/run/user/" + std::to_string(::getuid()));
  plan.hidden.emplace_back("/tmp/.X11-unix");
  if (auto private_folder = platform::daemon_private_folder()) plan.hidden.push_back(*private_folder);
  // The quarantines, where what rounds planted lies: the one in the vault's
  // settings folder would show read-only with it.
  for (fs::path& quarantine : prepared_quarantine_folders(host.quarantine_places(vault)))
    plan.hidden.push_back(std::move(quarantine));
  // The daemon's lock: a round could flock it as it reads it, wait for the
  // daemon to stop, and keep every later daemon of the vault from starting.
  plan.hidden.push_back(host.daemon_lock());
  if (auto config_root = platform::config_folder()) plan.hidden.push_back(*config_root / "Tallyfern" / "keys");
  plan.hidden.push_back(host.multiplexer_socket_folder());

  const std::vector<fs::path> program_folders = programs.get();
  plan.shown.insert(plan.shown.begin() + static_cast<std::ptrdiff_t>(programs_at), program_folders.begin(),
                    program_folders.end());

  // A link of the home folder into a folder granted above leads where the
  // round sees already: it is made the same link in the round's home.
  if (plan.home) {
    std::vector<fs::path> seen;
    for (const auto* list : {&plan.shown, &plan.writable, &plan.writable_inside})
      for (const fs::path& p : *list) seen.push_back(real_or_given(p));
    for (fs::directory_iterator it(*plan.home, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (!it->is_symlink(kind)) continue;
      const auto real = platform::resolved_path(it->path());
      if (!real || std::none_of(seen.begin(), seen.end(), [&](const fs::path& g) { return at_or_under(*real, g); }))
        continue;
      if (auto target = fs::read_symlink(it->path(), kind); !kind) plan.links.push_back({target, it->path()});
    }
  }

  for (std::string_view name : kVariablesLeadingOut) plan.unset_env.emplace_back(name);
  for (std::string& name : credential_variables(agent)) plan.unset_env.push_back(std::move(name));
  // The temporary folder outside /tmp is read-only in here; the private
  // /tmp takes its place.
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && !at_or_under(real_or_given(tmp), "/tmp"))
    plan.set_env.emplace_back("TMPDIR", "/tmp");
  // The home folder is read-only in here: the caches of the tools agents
  // run go to the round's private /tmp instead, where nothing they unpack
  // (a package's editor settings, a git dependency's checkout) lies in a
  // place the plant watch judges, and none of the person's is reused.
  for (const auto& [variable, cache] : kRoundCaches) plan.set_env.emplace_back(variable, cache);
  plan.working_folder = vault;
  return plan;
}

void make_round_agent_home(AgentHome agent, const FenceHost& host) {
  const auto folder = host.shared_agent_home(agent);
  if (!folder) return;
  if (auto made = platform::make_private_folders(*folder); !made)
    log::warn(kAgentSandboxLog, "{} could not be made: {}", folder->string(), made.error().display());
  // What an earlier round may have left as the agent's state (a link, a
  // FIFO) is never read: it goes before anything looks at the sign-in.
  if (agent == AgentHome::claude) host.clear_planted_agent_state("before a round's start");
}

std::map<std::string, std::string> round_own_variables(const fs::path& vault, std::string_view session,
                                                       const FenceHost& host) {
  std::map<std::string, std::string> out = {{std::string(platform::kSandboxMarker), "1"}};
  if (session.empty()) return out;
  const std::string name(session);
  if (base::app_logs_dir().is_absolute())
    out[std::string(base::kRoundLogsVariable)] = (base::rounds_logs_folder_path() / name).string();
  out[std::string(base::kRoundHookDropVariable)] = (host.hook_drop_folder(vault) / name).string();
  out[std::string(base::kRoundWakeupsVariable)] = (host.wakeups_folder(vault) / name).string();
  return out;
}

std::vector<fs::path> round_writable_folders(const fs::path& vault, const FenceHost& host) {
  const auto home = base::home_dir();
  const auto config_dir = host.configuration_folder();
  std::vector<fs::path> out;
  for (AgentHome agent : {AgentHome::claude, AgentHome::codex}) {
    const RoundGrants grants = round_grants(vault, agent, home, config_dir, false, {}, host);
    for (const auto* list : {&grants.writable, &grants.writable_inside})
      for (const fs::path& folder : *list) {
        if (!folder.is_absolute()) continue;
        for (const fs::path& form : {folder.lexically_normal(), real_or_given(folder)})
          if (std::find(out.begin(), out.end(), form) == out.end()) out.push_back(form);
      }
  }
  return out;
}

std::vector<fs::path> kept_writable_folders(const fs::path& vault, const FenceHost& host) {
  return round_grants(vault, AgentHome::claude, base::home_dir(), host.configuration_folder(), false, {}, host)
      .writable;
}

bool round_can_write(const fs::path& path, const fs::path& vault, const FenceHost& host) {
  const std::vector<fs::path> folders = round_writable_folders(vault, host);
  for (const fs::path& step : resolution_steps(path))
    for (const fs::path& folder : folders)
      if (at_or_under(step, folder)) return true;
  return false;
}

namespace {

// sandboxed_command, for a run that also reads the files of the sessions
// folder written under `files_of`.
Result<std::vector<std::string>> fenced_command(std::string_view name, std::string_view files_of, const fs::path& vault,
                                                AgentHome agent, const std::vector<std::string>& command,
                                                const FenceHost& host, std::vector<PlantedEntry>* persons_entries,
                                                const std::function<Result<void>()>& before_plan) {
  auto bwrap = agent_sandbox_ready();
  if (!bwrap) return fail(bwrap.error());
  auto folder = host.made_sessions_folder();
  if (!folder) return fail(folder.error().context("no private folder for the system-call policy"));
  // The round's own network (its doors, opened by the daemon) is opened,
  // and the system's grants looked at, while its plan is made: none needs
  // another, and a round's start waits for all.
  auto opening = std::async(std::launch::async, [session = std::string(name), agent] {
    return std::pair{open_round_network(session, agent), platform::system_grants()};
  });
  // Nor do the round's limits (its cgroups) and its system-call policy need
  // anything of the plan: they are made beside it too. Every round has a
  // network of its own (add_round_network below), whose sockets the policy
  // lets it reach. Where its memory is held by the daemon's watch alone
  // (no cgroup or systemd scope counts it), the policy makes no memfd: one
  // whose last descriptor waits in a socket's queue is seen by nothing, and
  // its callers take a file of a tmpfs instead, which the watch counts.
  const auto launcher = round_limits_program();
  const fs::path policy_file = *folder / (std::string(name) + ".seccomp");
  auto preparing = std::async(std::launch::async, [session = std::string(name), &launcher, &policy_file] {
    std::optional<RoundLimits> made;
    if (launcher) made = prepare_round_limits(session);
    const bool memory_files = !made || made->memory_by != RoundLimits::MemoryBy::rlimit;
    return std::pair{std::move(made), platform::write_call_policy(policy_file, true, memory_files)};
  });
  // What was made beside the plan goes again where the round never starts.
  bool started = false;
  std::optional<RoundLimits> limits;
  struct Undo {
    std::function<void()> run;
    ~Undo() { run(); }
  } undo{[&] {
    if (started) return;
    if (preparing.valid()) limits = preparing.get().first;
    if (limits) release_round_limits(name);
    std::error_code ec;
    fs::remove(policy_file, ec);
    if (opening.valid()) (void)opening.get();
    forget_round_network(name);
  }};
  // What another user made where the keepers' mounts go is never a reason
  // to write the vault directly: the start is refused, saying why.
  if (const auto refused = keepers_folder_refusal(vault)) return fail(*refused);
  if (before_plan)
    if (auto done = before_plan(); !done) return fail(done.error());
  // The keepers serve the agents' writes where they can run (the plan
  // binds the writable folders from them).
  std::vector<UnseenFolder> unseen;
  bool kept = false;
  VaultWrites writes = VaultWrites::keeper;
  platform::SandboxPlan plan =
      agent_sandbox_plan(vault, agent, host, *bwrap, name, persons_entries, &unseen, true, &kept, &writes);
  const bool supervised = writes == VaultWrites::supervisor;
  if (files_of != name) bind_own_session_files(plan, files_of, host);
  auto [net, system] = opening.get();
  if (!net) return fail(net.error());
  // What a round would make in a folder nobody here can look inside is
  // never seen: no round starts while one is in its places, and the window
  // says which (the person's own session is never stopped for it).
  const bool persons_session = host.persons_session(name);
  if (!persons_session) {
    // Where every name an agent makes is judged before it exists, none is
    // made deeper than the system can follow: a folder that lies so deep
    // (the person's, or from before) hides nothing of the round's, and the
    // round starts; the log says where it is.
    if (writes != VaultWrites::unjudged)
      std::erase_if(unseen, [&](const UnseenFolder& folder) {
        if (folder.too_deep)
          log::warn_once("too-deep:" + folder.name, kAgentSandboxLog,
                         "{} {}: rounds start all the same, as none can make anything there; once the folders "
                         "that hold it are moved higher up or removed, the system sees into it again",
                         shown_path(folder.name), unseen_folder_reason(true));
        return folder.too_deep;
      });
    note_rounds_blocked(unseen.empty() ? std::nullopt : std::optional<UnseenFolder>(unseen.front()));
    if (!unseen.empty()) {
      const UnseenFolder& first = unseen.front();
      // A closed folder is named whole, as the person must find it to open
      // it; only one too deep to be named whole is shown short.
      const std::string shown = first.too_deep ? shown_path(first.name) : first.name;
      log::error(kAgentSandboxLog, "round {} does not start: {} {}, so what a round makes there would not be seen{}",
                 name, shown, unseen_folder_reason(first.too_deep),
                 first.too_deep ? "; once the folders that hold it are moved out of the notes or removed, rounds "
                                  "start again by themselves"
                                : "");
      return fail(std::string(first.too_deep ? kRoundsBlockedTooDeepText : kRoundsBlockedText) + shown);
    }
  }
  add_round_network(plan, *net);
  auto [prepared_limits, policy] = preparing.get();
  limits = std::move(prepared_limits);
  if (!policy) return fail(policy.error().context("the system-call policy could not be written"));
  // bubblewrap's options name every folder the round sees, each twice: in
  // a file of the private sessions folder (which no round can write), read
  // on a descriptor, they keep the pane's command within what tmux takes
  // however long the vault's path or many its note folders.
  const fs::path options_file = host.sandbox_options_path(name);
  // The round's launcher puts it into its limits and hands bubblewrap the
  // policy and its options; it lies beside the daemon. Without it the round
  // runs, and the log says it has no limits of its own.
  if (limits) {
    // What the round writes into a tmpfs is memory too: none holds more
    // than its ceiling.
    plan.tmpfs_size = limits->memory;
    if (limits->memory_by == RoundLimits::MemoryBy::rlimit && limits->memory)
      limits->pid_file = *folder / (std::string(name) + ".pid");
    // What it plants where it writes directly only the watch of this
    // process moves out: while none runs, its launcher keeps it paused.
    // Judged before anything exists (a keeper, the supervisor) or writing
    // nothing there, it needs none.
    if (writes == VaultWrites::unjudged)
      limits->guard =
          session_guard(host.watched_vault(vault), persons_session ? host.paused_words_shown() : std::nullopt);
  }
  // Under the supervisor, the sandbox's first program puts every process
  // of it under the supervisor's judgement, which runs outside it.
  const std::vector<std::string> inside = with_round_bridges(*net, command);
  auto sandbox =
      platform::sandbox_arguments_by_file(plan, supervised ? supervised_inside(inside) : inside, options_file, &system);
  if (!sandbox) return fail(sandbox.error().context("the sandbox's options could not be written"));
  note_supervised_session(name, supervised, host);
  started = true;
  // The supervisor wraps the whole command, the launcher too: it stays
  // outside the sandbox's PID namespace, where the kernel names each caller
  // by the number the supervisor's /proc knows it by.
  // Its launcher ends the sandbox with it, so that no sandbox goes on whose
  // every judged call fails.
  const auto held = [&](std::vector<std::string> command) {
    if (supervised) return supervised_command(command, plan, vault, name, persons_session, limits.has_value());
    return command;
  };
  if (limits && supervised) {
    limits->ends_with_fd = kSupervisorBoundFd;
    limits->end_record = supervisor_end_record(name, host);
  }
  if (limits) {
    log::info(kAgentSandboxLog, "{} {} runs under: {}", persons_session ? "the person's own session" : "round", name,
              round_limits_text(*limits));
    if (limits->pid_file)
      watch_round_memory(std::string(name), *limits->memory, *limits->pid_file,
                         {persons_session, [tell = host.tell](const OwnSessionMemoryEnd& end) {
                            json::Value told = json::Value::object();
                            told["session"] = end.session;
                            told["ceiling"] = static_cast<std::int64_t>(end.ceiling);
                            tell(kOwnSessionMemoryEndEvent, std::move(told));
                          }});
    return held(limited_round_command(*limits, *launcher, *policy, *sandbox, options_file));
  }
  log::warn(kAgentSandboxLog, "round {} runs under no limits of its own: {} is not beside the daemon", name,
            kRoundLimitsProgram);
  return held(platform::policed_sandbox_command(*policy, *sandbox, options_file));
}

}  // namespace

Result<std::vector<std::string>> sandboxed_command(std::string_view name, const fs::path& vault, AgentHome agent,
                                                   const std::vector<std::string>& command, const FenceHost& host,
                                                   std::vector<PlantedEntry>* persons_entries,
                                                   const std::function<Result<void>()>& before_plan) {
  return fenced_command(name, name, vault, agent, command, host, persons_entries, before_plan);
}

Result<std::vector<std::string>> sandboxed_pane_command(std::string_view name, const fs::path& vault, AgentHome agent,
                                                        const fs::path& launch_script, const FenceHost& host,
                                                        std::vector<PlantedEntry>* persons_entries,
                                                        const std::function<Result<void>()>& before_plan) {
  return sandboxed_command(name, vault, agent, {"/bin/sh", launch_script.string()}, host, persons_entries, before_plan);
}

Result<platform::CapturedRun> run_fenced_line(std::string_view name, const fs::path& vault, AgentHome agent,
                                              const std::string& line, const fs::path& folder,
                                              std::chrono::milliseconds limit, const FenceHost& host) {
  return run_fenced_command(name, vault, agent, {"/bin/sh", "-c", "exec env " + line}, folder, limit, host);
}

Result<platform::CapturedRun> run_fenced_command(std::string_view given_name, const fs::path& vault, AgentHome agent,
                                                 const std::vector<std::string>& command, const fs::path& folder,
                                                 std::chrono::milliseconds limit, const FenceHost& host) {
  // Each run is a round of its own, even where two share a name (two
  // reviews at once, or two daemons of this user, whose homes share one
  // folder): a home made for one never replaces another's.
  const std::string run_name = host.fenced_run_name(given_name);
  const std::string_view name = run_name;
  const std::shared_ptr<void> in_use = host.hold_round_agent_home(run_name);
  // Its settings were written under the name it was given.
  auto fenced = fenced_command(name, given_name, vault, agent, command, host, nullptr, {});
  if (!fenced) {
    host.take_back_round_agent_home(name);  // made for a run that never started
    return fail(fenced.error());
  }
  platform::SpawnOptions options;
  options.program = fenced->front();
  options.args.assign(fenced->begin() + 1, fenced->end());
  options.working_folder = folder;
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, limit);
  forget_round_network(name);
  // Its policy was read when the sandbox started, and its done folder is
  // no one's to read now; a run's name is never used again, so nothing else
  // would remove them.
  std::error_code ec;
  fs::remove(host.sessions_folder_path() / (run_name + ".seccomp"), ec);
  fs::remove(host.sandbox_options_path(run_name), ec);  // left where the run never reached bubblewrap
  host.remove_done_marker(run_name);
  release_round_limits(run_name);
  // The agent has ended: what it kept of its sign-in is taken back.
  host.take_back_round_agent_home(name);
  return run;
}

}  // namespace qm::agents
