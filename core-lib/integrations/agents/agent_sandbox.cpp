#include "core-lib/integrations/agents/agent_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>

#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/round_network.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/home_guard/guard_context.h"
#include "core-lib/services/maps/wakeups.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/vault/vault_paths.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/paths.h"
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
constexpr std::string_view kLinuxSecretsBesideTheList[] = {
    ".bash_history", ".zsh_history",      ".histfile",        ".python_history", ".node_repl_history",
    ".psql_history", ".mysql_history",    ".sqlite_history",  ".lesshst",        ".viminfo",
    ".npmrc",        ".yarnrc",           ".pypirc",          ".vault-token",    ".Xauthority",
    ".ICEauthority", ".cargo/credentials", ".cargo/credentials.toml", ".terraform.d", ".pki",
    ".config/op",    ".config/hub",       ".local/share/recently-used.xbel"};

// What in Claude Code's home makes it run commands (hooks, status line, key
// helpers, plugins with their servers) or take instructions, each time the
// person starts it.
constexpr std::string_view kAgentHomeEntriesThatRun[] = {
    "settings.json", "settings.local.json", "CLAUDE.md", "plugins", "hooks", "commands", "agents", "skills",
    "output-styles"};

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

// Keeps the entries of an agent home that make the person's own agent run
// something read-only for a round that writes that home. Only what exists
// can be bound read-only, and one that is missing the round could make in
// the home it writes, where the person's own, unfenced agent would run it:
// so a missing one is made first, empty, which to the agent is the same as
// none.
void keep_entries_read_only(platform::SandboxPlan& plan, const fs::path& home,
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
    plan.read_only.push_back(path);
  }
}

// The variables that lead out of the sandbox: to the person's terminal
// server, SSH and GPG agents, desktop session and display.
constexpr std::string_view kVariablesLeadingOut[] = {
    "TMUX",    "TMUX_PANE",       "SSH_AUTH_SOCK", "SSH_AGENT_PID", "GPG_AGENT_INFO", "DBUS_SESSION_BUS_ADDRESS",
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",    "SESSION_MANAGER"};

// The sign-in variables of each agent: the agent needs them, so they stay.
constexpr std::string_view kClaudeSignIn[] = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"};
constexpr std::string_view kCodexSignIn[] = {"OPENAI_API_KEY", "CODEX_API_KEY"};

// A variable named as credentials are (GITHUB_TOKEN, AWS_SECRET_ACCESS_KEY,
// PGPASSWORD, ...): the daemon's environment may hold the person's, and a
// round must not read them from its own.
bool names_a_credential(std::string_view name) {
  for (std::string_view word : {"TOKEN", "SECRET", "PASSWORD", "PASSWD", "CREDENTIAL", "API_KEY", "ACCESS_KEY",
                                "PRIVATE_KEY"})
    if (name.find(word) != std::string_view::npos) return true;
  return name.ends_with("_KEY");
}

std::vector<std::string> credential_variables(AgentHome agent) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name.empty() || !names_a_credential(name)) continue;
    const auto& kept = agent == AgentHome::claude ? std::span<const std::string_view>(kClaudeSignIn)
                                                  : std::span<const std::string_view>(kCodexSignIn);
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    out.emplace_back(name);
  }
  return out;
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

std::optional<fs::path> configuration_folder() {
  auto file = config::config_file_path();
  if (!file || !file->has_parent_path()) return std::nullopt;
  return file->parent_path();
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

std::string userns_settings() {
  std::string out = std::to_string(::geteuid());
  for (const char* file : {"/proc/sys/user/max_user_namespaces", "/proc/sys/kernel/unprivileged_userns_clone",
                           "/proc/sys/kernel/apparmor_restrict_unprivileged_userns"}) {
    auto text = utils::read_bounded(file, utils::FileKind::data);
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

// The round's own network: its doors opened by the daemon, the plan's
// part of it, and the command behind the bridges that lead to them.
Result<std::vector<std::string>> add_round_network(platform::SandboxPlan& plan, std::string_view name,
                                                   AgentHome agent, const std::vector<std::string>& command) {
  auto net = open_round_network(name, agent);
  if (!net) return fail(net.error());
  add_round_network(plan, *net);
  return with_round_bridges(*net, command);
}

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

std::optional<std::string> rounds_paused_reason() {
  // Every GET /status asks, and the fresh look of agent_sandbox_ready (a
  // search of the search path, three kernel settings, a stat) would be most
  // of the request's system calls: the answer is kept for a second while the
  // search path and the user stay the same. A round's start still looks
  // afresh.
  struct Kept {
    std::mutex lock;
    std::optional<std::chrono::steady_clock::time_point> at;
    std::string search_path;
    uid_t user = 0;
    bool ready = false;
  };
  static Kept kept;
  const char* path = std::getenv("PATH");
  const std::string_view search_path = path ? path : "";
  const uid_t user = ::geteuid();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard hold(kept.lock);
  if (!kept.at || now - *kept.at >= std::chrono::seconds(1) || kept.search_path != search_path || kept.user != user) {
    kept.ready = agent_sandbox_ready().has_value();
    kept.at = now;
    kept.search_path.assign(search_path);
    kept.user = user;
  }
  if (kept.ready) return std::nullopt;
  return std::string(kRoundsPausedText);
}

platform::SandboxPlan agent_sandbox_plan(const fs::path& vault, AgentHome agent, const fs::path& bwrap) {
  platform::SandboxPlan plan;
  plan.bwrap = bwrap;
  const auto home = utils::home_dir();
  const auto config_dir = configuration_folder();
  std::error_code ec;

  plan.shown.push_back(vault);
  if (home) plan.shown.push_back(*home);
  // Read by the command line inside (the daemon's port file), also where
  // they lie under the private /tmp.
  plan.shown.push_back(utils::vault_cache_dir());
  plan.shown.push_back(utils::app_temp_dir());
  // The programs a round runs stay visible where they lie under the private
  // /tmp too: the folders of the search path, and the tree this program was
  // started from (its hooks and helpers lie beside it), read-only.
  if (const char* search = std::getenv("PATH")) {
    for (std::string_view rest = search; !rest.empty();) {
      const std::size_t colon = rest.find(':');
      const fs::path folder(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (folder.is_absolute() && at_or_under(real_or_given(folder), "/tmp")) plan.shown.push_back(folder);
    }
  }
  if (const auto self = platform::current_executable(); self && self->has_parent_path()) {
    const fs::path tree = self->parent_path().parent_path();
    if (!tree.empty() && at_or_under(real_or_given(tree), "/tmp") && real_or_given(tree) != "/tmp") {
      plan.shown.push_back(tree);
    }
  }

  // Writable: the note folders, and the folders the round writes its cache,
  // logs and temporary files in. A folder of the vault counts only where its
  // links lead inside the vault: a link that a sync brought in must not open
  // the home folder.
  const fs::path real_vault = real_or_given(vault);
  const auto inside_vault = [&](const fs::path& p) { return at_or_under(real_or_given(p), real_vault); };
  for (fs::directory_iterator it(vault, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (!name.starts_with('.') && it->is_directory(kind) && inside_vault(it->path())) plan.writable.push_back(it->path());
  }
  fs::create_directories(vault / ".tmp", ec);
  if (inside_vault(vault / ".tmp")) plan.writable.push_back(vault / ".tmp");
  if (auto config = config::load_config()) {
    for (const auto& folder : {config->registry_path_override, config->notes_path_override, config->media_path_override}) {
      if (!folder || folder->empty()) continue;
      if (may_be_writable(*folder, home, config_dir)) plan.writable.emplace_back(*folder);
      else log::warn(kAgentSandboxLog, "{} stays read-only for agents: it holds the home or configuration folder", *folder);
    }
  }
  // The log folder takes the tool server's log. The vault's cache folder
  // (the index, the daemon's port file, queued notes and held rounds) and
  // the application's temporary folder (the access token, caches the
  // daemon's routes serve from) stay read-only: what lies there the daemon
  // trusts as its own.
  if (utils::app_logs_dir().is_absolute()) fs::create_directories(utils::app_logs_dir(), ec);
  plan.writable.push_back(utils::app_logs_dir());

  // The round's own agent folder: the one session creation points the
  // agent at, else the agent's usual home, made now, as the agent would
  // make it, since nothing can be made in the read-only home afterwards.
  const std::optional<fs::path> own_claude = config_dir ? utils::claude_dir_in(*config_dir) : std::nullopt;
  const auto codex_home = codex_home_dir();
  if (agent == AgentHome::claude) {
    if (own_claude) {
      plan.writable_inside.push_back(*own_claude);
    } else if (home) {
      fs::create_directories(*home / ".claude", ec);
      plan.writable.push_back(*home / ".claude");
      // The round shares the person's agent home: what makes the person's
      // own, unfenced agent run something or follow instructions stays as
      // the person left it.
      keep_entries_read_only(plan, *home / ".claude", kAgentHomeEntriesThatRun);
    }
  } else if (codex_home && may_be_writable(*codex_home, home, config_dir)) {
    fs::create_directories(*codex_home, ec);
    plan.writable.push_back(*codex_home);
    keep_entries_read_only(plan, *codex_home, kCodexHomeEntriesThatRun);
  }

  // Read-only even where a writable folder above would open them.
  // An Obsidian folder in a writable one holds the plugins (scripts) that
  // Obsidian runs, unfenced, when the person opens the notes there.
  const std::vector<fs::path> writable_folders = plan.writable;
  for (const fs::path& folder : writable_folders) plan.read_only.push_back(folder / ".obsidian");
  plan.read_only.push_back(vault / ".claude");
  plan.read_only.push_back(vault / ".git");
  for (std::string_view settings : utils::kVaultSettingsFolderNames) plan.read_only.push_back(vault / settings);
  if (config_dir) plan.read_only.push_back(*config_dir);
  plan.read_only.push_back(sessions_folder_path());

  const fs::path drop = services::round_permissions::hook_drop_folder(vault);
  fs::create_directories(drop, ec);
  if (inside_vault(drop)) plan.writable_inside.push_back(drop);
  // The wake-ups a round books with schedule_round: the tool server that
  // writes them runs in here.
  const fs::path wakeups = services::wakeups_folder(vault);
  fs::create_directories(wakeups, ec);
  if (inside_vault(wakeups)) plan.writable_inside.push_back(wakeups);
  if (auto done = done_files_folder()) plan.writable_inside.push_back(*done);

  // Hidden.
  const std::string home_text = home ? home->string() : std::string();
  for (const auto& closed : services::home_guard::home_guard_lists(vault.string(), home_text).closed_folders)
    plan.hidden.emplace_back(closed.path);
  if (home) {
    for (std::string_view secret : kLinuxSecretsBesideTheList) plan.hidden.push_back(*home / secret);
    const bool claude_is_the_rounds = agent == AgentHome::claude && !own_claude;
    if (!claude_is_the_rounds) {
      plan.hidden.push_back(*home / ".claude");
      plan.hidden.push_back(*home / ".claude.json");
    }
    const bool codex_is_the_rounds =
        agent == AgentHome::codex && codex_home && real_or_given(*codex_home) == real_or_given(*home / ".codex");
    if (!codex_is_the_rounds) plan.hidden.push_back(*home / ".codex");
  }
  if (agent == AgentHome::claude && codex_home) plan.hidden.push_back(*codex_home);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) plan.hidden.emplace_back(runtime);
  plan.hidden.push_back("/run/user/" + std::to_string(::getuid()));
  plan.hidden.emplace_back("/tmp/.X11-unix");
  if (auto private_folder = platform::daemon_private_folder()) plan.hidden.push_back(*private_folder);
  if (auto config_root = platform::config_folder()) plan.hidden.push_back(*config_root / "Tallyfern" / "keys");
  const char* tmux_tmpdir = std::getenv("TMUX_TMPDIR");
  const fs::path tmux_root = tmux_tmpdir && *tmux_tmpdir ? fs::path(tmux_tmpdir) : fs::path("/tmp");
  plan.hidden.push_back(tmux_root / ("tmux-" + std::to_string(::getuid())));

  for (std::string_view name : kVariablesLeadingOut) plan.unset_env.emplace_back(name);
  for (std::string& name : credential_variables(agent)) plan.unset_env.push_back(std::move(name));
  // The temporary folder outside /tmp is read-only in here; the private
  // /tmp takes its place.
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && !at_or_under(real_or_given(tmp), "/tmp"))
    plan.set_env.emplace_back("TMPDIR", "/tmp");
  plan.working_folder = vault;
  return plan;
}

Result<std::vector<std::string>> sandboxed_command(std::string_view name, const fs::path& vault, AgentHome agent,
                                                   const std::vector<std::string>& command) {
  auto bwrap = agent_sandbox_ready();
  if (!bwrap) return fail(bwrap.error());
  auto folder = sessions_folder();
  if (!folder) return fail(folder.error().context("no private folder for the terminal filter"));
  platform::SandboxPlan plan = agent_sandbox_plan(vault, agent, *bwrap);
  auto networked = add_round_network(plan, name, agent, command);
  if (!networked) return fail(networked.error());
  auto filter = platform::write_terminal_filter(*folder / (std::string(name) + ".seccomp"), plan.own_network);
  if (!filter) return fail(filter.error().context("the terminal filter could not be written"));
  return platform::filtered_sandbox_command(*filter, platform::sandbox_arguments(plan, *networked));
}

Result<std::vector<std::string>> sandboxed_pane_command(std::string_view name, const fs::path& vault, AgentHome agent,
                                                        const fs::path& launch_script) {
  return sandboxed_command(name, vault, agent, {"/bin/sh", launch_script.string()});
}

Result<platform::CapturedRun> run_fenced_line(std::string_view name, const fs::path& vault, AgentHome agent,
                                              const std::string& line, const fs::path& folder,
                                              std::chrono::milliseconds limit) {
  auto fenced = sandboxed_command(name, vault, agent, {"/bin/sh", "-c", "exec env " + line});
  if (!fenced) return fail(fenced.error());
  platform::SpawnOptions options;
  options.program = fenced->front();
  options.args.assign(fenced->begin() + 1, fenced->end());
  options.working_folder = folder;
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, limit);
  forget_round_network(name);
  return run;
}

}  // namespace qm::agents
