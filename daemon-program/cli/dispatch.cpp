#include "daemon-program/cli/dispatch.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "core-lib/daemon/run_daemon.h"
#include "core-lib/daemon/shutdown.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/queued_notes.h"
#include "core-lib/integrations/fence/round_limits.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/node_runtime.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/vault/open_vault.h"
#include "core-lib/services/vault/vault_identity.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "base/text.h"
#include "daemon-program/cli/app_command.h"
#include "daemon-program/cli/caption_command.h"
#include "daemon-program/cli/helper_commands.h"
#include "daemon-program/cli/hook_commands.h"
#include "daemon-program/cli/install_engine_command.h"
#include "daemon-program/cli/listen_command.h"
#include "daemon-program/cli/parse_time_logs_command.h"
#include "daemon-program/cli/export_progress_command.h"
#include "daemon-program/cli/stats_command.h"
#include "daemon-program/cli/daemon_transcribe.h"
#include "daemon-program/cli/tool_command.h"
#include "platform/sandbox.h"
#include "platform/signals.h"
#include "daemon-program/cli/transcribe_command.h"

namespace qm::cli {
namespace {

constexpr std::string_view kDispatchLog = "quillmoor::cli::dispatch";
constexpr std::string_view kFilter = "info,base::http_client=warn,daemon::http=warn";
constexpr std::string_view kQuietFilter = "warn";

template <class... T>
struct Overloaded : T... {
  using T::operator()...;
};
// Spelled out for the compilers that do not yet deduce an aggregate's arguments.
template <class... T>
Overloaded(T...) -> Overloaded<T...>;

Result<void> print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail(Error::from_errno(errno).context("Failed to write to standard output"));
  return {};
}

Result<void> not_available(std::string_view name) {
  return fail(fmt::format("{} is not available in this build", name));
}

// A positive whole number from the environment (tests shorten the daemon's
// timers this way); `fallback` when unset, zero or not a whole number.
std::uint64_t count_from_env(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const std::string_view value(text);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n == 0) return fallback;
  return n;
}

// A timer's length in milliseconds from the environment.
std::chrono::milliseconds millis_from_env(const char* name, std::chrono::milliseconds fallback) {
  return std::chrono::milliseconds(count_from_env(name, static_cast<std::uint64_t>(fallback.count())));
}

daemon::DaemonTimers daemon_timers_from_env() {
  const daemon::DaemonTimers defaults;
  return {
      .watch_interval = millis_from_env("QM_DAEMON_WATCH_INTERVAL_MS", defaults.watch_interval),
      .setup_gate_poll = millis_from_env("QM_DAEMON_SETUP_GATE_POLL_MS", defaults.setup_gate_poll),
      .idle_step = millis_from_env("QM_DAEMON_IDLE_STEP_MS", defaults.idle_step),
      .voice_watch_poll = millis_from_env("QM_DAEMON_VOICE_WATCH_POLL_MS", defaults.voice_watch_poll),
      .sweeper_poll = millis_from_env("QM_DAEMON_SWEEPER_POLL_MS", defaults.sweeper_poll),
      .note_drain_poll = millis_from_env("QM_DAEMON_NOTE_DRAIN_MS", defaults.note_drain_poll),
      .workers = {.gpu_scan = millis_from_env("QM_DAEMON_GPU_SCAN_MS", defaults.workers.gpu_scan),
                  .gpu_status = millis_from_env("QM_DAEMON_GPU_STATUS_MS", defaults.workers.gpu_status),
                  .engine_stall = millis_from_env("QM_DAEMON_ENGINE_STALL_MS", defaults.workers.engine_stall),
                  .engine_ready = millis_from_env("QM_DAEMON_ENGINE_READY_MS", defaults.workers.engine_ready),
                  .resource_pass = millis_from_env("QM_DAEMON_RESOURCE_PASS_MS", defaults.workers.resource_pass),
                  .geocode_cycle = millis_from_env("QM_DAEMON_GEOCODE_CYCLE_MS", defaults.workers.geocode_cycle),
                  .feature_watch = millis_from_env("QM_DAEMON_FEATURE_WATCH_MS", defaults.workers.feature_watch),
                  .caption_scan = millis_from_env("QM_DAEMON_CAPTION_SCAN_MS", defaults.workers.caption_scan),
                  .triage_scan = millis_from_env("QM_DAEMON_TRIAGE_SCAN_MS", defaults.workers.triage_scan),
                  .caption_request = millis_from_env("QM_DAEMON_CAPTION_TIMEOUT_MS", defaults.workers.caption_request),
                  .vault_sync_tick = millis_from_env("QM_DAEMON_VAULT_SYNC_TICK_MS", defaults.workers.vault_sync_tick),
                  .vault_sync_quiet =
                      millis_from_env("QM_DAEMON_VAULT_SYNC_QUIET_MS", defaults.workers.vault_sync_quiet)},
      .startup_hold = millis_from_env("QM_DAEMON_STARTUP_HOLD_MS", defaults.startup_hold)};
}

// The idle time of a daemon that `transcribe` starts, which a test shortens
// (QM_TRANSCRIBE_IDLE_SHUTDOWN_SECS, whole seconds).
DaemonRouteSettings daemon_route_settings_from_env() {
  DaemonRouteSettings settings;
  settings.idle_shutdown = count_from_env("QM_TRANSCRIBE_IDLE_SHUTDOWN_SECS", settings.idle_shutdown);
  return settings;
}

// The agent launch's wait after typing and its first-run polls, which a test
// shortens this way; the product's timing when neither is set.
void launch_timing_from_env() {
  if (std::getenv("QM_AGENT_LAUNCH_WAIT_MS") == nullptr && std::getenv("QM_AGENT_LAUNCH_POLL_MS") == nullptr) return;
  agents::LaunchTiming timing;
  timing.after_typing = millis_from_env("QM_AGENT_LAUNCH_WAIT_MS", timing.after_typing);
  timing.poll = millis_from_env("QM_AGENT_LAUNCH_POLL_MS", timing.poll);
  agents::set_launch_timing(timing);
}

// The first delivery try of a queued note, which a test brings forward
// (QM_NOTE_FIRST_TRY_SECS, whole seconds); 20 s when unset.
void note_first_try_from_env() {
  if (std::getenv("QM_NOTE_FIRST_TRY_SECS") == nullptr) return;
  const auto fallback = static_cast<std::uint64_t>(agents::note_first_try_delay());
  agents::set_note_first_try_delay(static_cast<std::int64_t>(count_from_env("QM_NOTE_FIRST_TRY_SECS", fallback)));
}

// A round's memory ceiling in bytes, which a test lowers
// (QM_DAEMON_ROUND_MEMORY_BYTES); half the machine's memory when unset.
void round_memory_from_env() { agents::set_round_memory_ceiling(count_from_env("QM_DAEMON_ROUND_MEMORY_BYTES", 0)); }

// No keeper of the vault, as on a computer without FUSE (a test sets
// QM_DAEMON_VAULT_KEEPER=off): the supervisor of the sandboxes' calls holds
// the agents' writes. With "direct", a test of the watch behind them has
// the agents write the vault unjudged.
void vault_keeper_from_env() {
  const char* keeper = std::getenv("QM_DAEMON_VAULT_KEEPER");
  if (!keeper) return;
  const std::string_view how(keeper);
  if (how == "off" || how == "direct") agents::set_vault_keeper_program(std::nullopt);
  if (how == "direct") agents::set_unjudged_writes_for_tests(true);
}

}  // namespace

std::string_view default_log_filter(const Cli& cli) {
  if (cli.command && (std::holds_alternative<Tool>(*cli.command) || std::holds_alternative<App>(*cli.command) ||
                      std::holds_alternative<Listen>(*cli.command)))
    return kQuietFilter;
  return kFilter;
}

namespace {
// Said in the log once the log is set up.
std::optional<std::string> g_open_vault_note;
// Why the vault this person's programs know cannot be acted on: every
// command on a vault says it and writes nothing.
std::optional<std::string> g_vault_refusal;
// A state `app status` reports in its `vault_state` (not gone).
bool g_vault_state_only = false;

std::string refusal_for_terminal(const services::KnownVault& known) {
  const std::string root = base::lossy_utf8(known.root.native());
  if (known.look.moved_to) {
    const std::string now = base::lossy_utf8(known.look.moved_to->native());
    // Settings kept in this computer's configuration folder stay there when
    // the vault moves: they are the file to name its new place in. Pointing
    // QM_CONFIG_DIR at the vault would start it on settings it does not have.
    std::error_code ec;
    const auto settings = config::present_config_file();
    if (settings && !std::filesystem::is_regular_file(base::vault_config_dir(*known.look.moved_to) / "config.json", ec))
      return fmt::format(
          "The vault {} is gone (moved, renamed or deleted); it is now {}. Nothing was made at the old place: set "
          "\"quillmoor_path\" to {} in {}",
          root, now, now, base::lossy_utf8(settings->native()));
    return fmt::format(
        "The vault {} is gone (moved, renamed or deleted); it is now {}. Nothing was made at the old place: open it "
        "there with the app, or name its settings with QM_CONFIG_DIR={}/{}",
        root, now, now, base::kVaultSettingsFolder);
  }
  if (!known.look.carriers.empty()) {
    // Each may be a copy: the terminal follows none of them, and writes
    // nothing, where the window asks the person.
    std::string folders;
    for (const auto& carrier : known.look.carriers)
      folders += (folders.empty() ? "" : ", ") + base::lossy_utf8(carrier.native());
    return fmt::format(
        "The vault {} is gone (moved, renamed or deleted). These folders carry its id, but none of them is the same "
        "folder, so any may be a copy: {}. Nothing was made or changed: open the app to say which is the vault, or "
        "name its settings with QM_CONFIG_DIR",
        root, folders);
  }
  // Wherever it went, settings kept in this computer's configuration
  // folder are the file to name its new place in: the vault carries none
  // that QM_CONFIG_DIR could name.
  if (known.source == services::KnownVault::Source::settings) {
    if (const auto settings = config::present_config_file())
      return fmt::format(
          "The vault {} is gone (moved, renamed or deleted). Nothing was made at the old place: set "
          "\"quillmoor_path\" in {} to where it is now",
          root, base::lossy_utf8(settings->native()));
  }
  return fmt::format(
      "The vault {} is gone (moved, renamed or deleted). Nothing was made at the old place: open it where it is now "
      "with the app (\"Find it\u2026\"), or name its settings with QM_CONFIG_DIR",
      root);
}

// The commands that act on the vault.
bool acts_on_vault(const CliCommand& command) {
  return std::holds_alternative<Daemon>(command) || std::holds_alternative<App>(command) ||
         std::holds_alternative<Stats>(command) || std::holds_alternative<Transcribe>(command) ||
         std::holds_alternative<ForceRetranscribe>(command) || std::holds_alternative<Listen>(command) ||
         std::holds_alternative<Tool>(command) || std::holds_alternative<ParseTimeLogs>(command) ||
         std::holds_alternative<ExportProgress>(command);
}

// A vault moved with its settings still names its old place: a command
// pointed at its settings folder (QM_CONFIG_DIR) names where it is now, as
// the window does when it finds a vault again. So does a copy, whose
// settings came with it and name the vault it was copied from (the same id
// at both places): served from there, the copy's settings would act on the
// other vault. A place where no vault stands any more is re-pointed too;
// one naming another vault on purpose stays.
void name_moved_vault_place() {
  const auto dir = base::config_dir_from_env();
  if (!dir) return;
  const std::filesystem::path settings(*dir);
  if (!base::is_settings_folder_name(settings) || !settings.has_parent_path()) return;
  const std::filesystem::path root = settings.parent_path();
  std::error_code ec;
  if (!services::is_vault_folder(root) || !std::filesystem::is_regular_file(settings / "config.json", ec)) return;
  auto current = config::load_config();
  if (!current || current->quillmoor_path.empty()) return;
  const std::optional<std::string> id = services::read_vault_id(root);
  const auto stale = [&root, &id](const std::string& named) {
    const std::filesystem::path was(named);
    if (base::canonical_vault_root(was) == base::canonical_vault_root(root)) return false;
    return !services::is_vault_folder(was) || (id && services::read_vault_id(was) == id);
  };
  if (!stale(current->quillmoor_path)) return;
  std::string was;
  auto saved = config::update_config([&](models::AppConfig& c) {
    if (c.quillmoor_path.empty() || !stale(c.quillmoor_path)) return false;
    was = c.quillmoor_path;
    c.quillmoor_path = base::lossy_utf8(root.native());
    return true;
  });
  if (!saved)
    log::warn(kDispatchLog, "could not name {} in its settings: {}", log::quoted(root.native()),
              saved.error().display());
  else if (!was.empty())
    log::info(kDispatchLog,
              "the vault at {} named {} as its place (moved or copied from there); its settings name {} now",
              log::quoted(root.native()), log::quoted(was), log::quoted(root.native()));
}
}  // namespace

namespace {

// The states in which no command acts on the vault, as the window acts in
// none of them: each said in the window's words, with status 1; `app
// status` reports them (all but gone, whose report would be of the old
// place).
bool refused_state(services::VaultLife life) {
  using Life = services::VaultLife;
  return life == Life::cannot_enter || life == Life::read_only || life == Life::other_account ||
         life == Life::out_of_space;
}

// A vault named by its settings folder (QM_CONFIG_DIR) is looked at as
// well: one that cannot be entered or written, or whose disk is full, is
// told so. A missing one may be one a daemon is to make.
void look_at_named_vault(const std::filesystem::path& settings) {
  if (!base::is_settings_folder_name(settings) || !settings.has_parent_path()) return;
  const std::filesystem::path root = settings.parent_path();
  const services::VaultLook look = told_vault_look(services::look_at_vault(root, false), root);
  if (!refused_state(look.life)) return;
  g_vault_refusal = services::vault_life_refusal(look, root);
  g_vault_state_only = true;
}

}  // namespace

void take_open_vault_settings() {
  if (platform::inside_sandbox()) return;
  if (const auto named = base::config_dir_from_env()) return look_at_named_vault(std::filesystem::path(*named));
  const auto known = services::known_vault();
  if (!known) return;
  using Life = services::VaultLife;
  if (known->look.life == Life::gone) {
    g_vault_refusal = refusal_for_terminal(*known);
    return;
  }
  if (const services::VaultLook look = told_vault_look(known->look, known->root); refused_state(look.life)) {
    g_vault_refusal = services::vault_life_refusal(look, known->root);
    g_vault_state_only = true;
    return;
  }
  // The window's vault, and any vault whose own settings the window made:
  // one settings file a vault, read by every program.
  using Source = services::KnownVault::Source;
  if (known->source != Source::window && !known->own_settings) return;
  const services::OpenVaultSettings open{base::vault_config_dir(known->root), known->root,
                                         known->source == Source::window ? services::OpenVaultSettings::Found::window
                                                                         : services::OpenVaultSettings::Found::vault};
  ::setenv("QM_CONFIG_DIR", open.folder.c_str(), 1);
  g_open_vault_note = services::open_vault_note(open);
}

void point_agent_at_vault_folder() {
  if (std::getenv("CLAUDE_CONFIG_DIR") != nullptr) return;
  const char* config_dir = std::getenv("QM_CONFIG_DIR");
  if (config_dir == nullptr) return;
  const std::filesystem::path folder = std::filesystem::path(config_dir) / "claude";
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) ::setenv("CLAUDE_CONFIG_DIR", folder.c_str(), 1);
}

std::string error_line(const Error& error) { return "Error: " + error.display() + "\n"; }

std::filesystem::path program_log_file() {
  // Inside a round the log folder is only shown: the tool server and the
  // hooks keep their log in the round's own folder.
  return base::program_log_path();
}

void keep_program_log(const Cli& cli) {
  if (!base::app_logs_dir().is_absolute()) return;  // no home to keep it in
  const char* filter = std::getenv("QM_LOG");
  const bool show_all = cli.verbose || (filter != nullptr && *filter != '\0');
  log::keep_log_file(program_log_file().native(), show_all ? log::Level::debug : log::Level::warn);
}

namespace {

// Every command but the daemon (which fences its writes itself, once it has
// made a vault that was to be made) writes below the vault as the daemon
// does: a round may have left a link where a folder was. Only where the
// settings file is: looking it up makes its folder, and a command over a
// folder of the person's makes nothing there.
void fence_command_writes() {
  const auto file = config::present_config_file();
  // Another account's settings are never loaded: a load may tighten the
  // file's mode.
  if (!file || services::is_another_accounts_folder(file->parent_path())) return;
  if (auto config = config::load_config()) services::fence_writes_below_vault(*config);
}

}  // namespace

Result<void> run_cli(Cli cli) {
  log::init_logging(default_log_filter(cli));
  if (g_open_vault_note) log::info(kDispatchLog, "{}", *g_open_vault_note);
  launch_timing_from_env();
  note_first_try_from_env();
  round_memory_from_env();
  vault_keeper_from_env();
  if (!cli.command) return print(root_help("quillmoor_daemon"));
  if (const std::string_view name = subcommand_name(*cli.command); !runs_in_this_build(name)) {
    return not_available(name);
  }
  if (acts_on_vault(*cli.command)) {
    const auto* app = std::get_if<App>(&*cli.command);
    if (g_vault_refusal && !(g_vault_state_only && app && app->action == "status")) return fail(*g_vault_refusal);
    // `app` only reads, or hands over to the app.
    if (!app) name_moved_vault_place();
  }
  if (!std::holds_alternative<Daemon>(*cli.command)) fence_command_writes();
  return std::visit(Overloaded{
                        [](Stats& s) -> Result<void> {
                          auto report = read_stats_report();
                          if (!report) return fail(std::move(report.error()));
                          return print(s.json ? stats_json(*report) : stats_text(*report));
                        },
                        [](Transcribe& t) -> Result<void> {
                          // A transcription may run for long: Ctrl+C must end the command.
                          platform::unblock_shutdown_signals();
                          // A model the engine cannot run is answered before anything is
                          // read, loaded or fetched.
                          if (auto refused = integrations::transcription::unrunnable_model_error(t.model))
                            return fail(fmt::format("Model '{}' cannot be used: {} (leave out -m to use {})", t.model,
                                                    *refused, kDefaultModel));
                          if (t.text_only)
                            return transcribe_in_process(t.input, t.output, t.language, t.translate, t.model);
                          if (auto option = flag_needing_text_only(t.translate, t.model))
                            return fail(needs_text_only_message(*option));
                          return transcribe_via_daemon(t.input, t.output, t.language, daemon_route_settings_from_env());
                        },
                        [](ForceRetranscribe& f) -> Result<void> {
                          platform::unblock_shutdown_signals();
                          return force_retranscribe(f.input, f.language);
                        },
                        [](Listen& l) { return run_listen_command(l); },
                        [](Daemon& d) -> Result<void> {
                          if (platform::inside_sandbox()) return fail(std::string(kDaemonNotInSandbox));
                          auto ran = daemon::run_daemon({.once = d.once,
                                                         .port = d.port,
                                                         .force_migrate = d.force_migrate,
                                                         .idle_shutdown = d.idle_shutdown,
                                                         .timers = daemon_timers_from_env()});
                          if (!ran && !d.once) {
                            // The run's own threads (the sweeper, the note drain, the
                            // shutdown watch) may still be working: the process ends here,
                            // as a shutdown does, not under them.
                            std::fputs(error_line(ran.error()).c_str(), stderr);
                            daemon::end_process_with(1);
                          }
                          return ran;
                        },
                        [](FetchCloudIds&) -> Result<void> {
                          auto input = read_stdin_text();
                          if (!input) return fail(std::move(input.error()));
                          auto out = fetch_cloud_ids(*input);
                          if (!out) return fail(std::move(out.error()));
                          return print(*out);
                        },
                        // The pause between calls is for a platform geocoder's burst limit;
                        // the offline table has none.
                        [](GeocodeBatch&) -> Result<void> {
                          auto input = read_stdin_text();
                          if (!input) return fail(std::move(input.error()));
                          auto out = geocode_batch(*input);
                          if (!out) return fail(std::move(out.error()));
                          return print(*out);
                        },
                        [](PhotosProbe&) { return print(photos_probe()); },
                        [](ParseTimeLogs& p) { return run_parse_time_logs(p.path, p.force); },
                        [](ExportProgress& e) { return run_export_progress(e.path, e.output, e.assets); },
                        [](McpServer&) { return run_mcp_server(); },
                        [](Caption& c) {
                          // A stalled model server holds the request for up to ten
                          // minutes: Ctrl+C must end the command meanwhile.
                          platform::unblock_shutdown_signals();
                          return run_caption_command(c);
                        },
                        [](Tool& t) { return run_tool_command(t.args); },
                        [](App& a) { return run_app_command(a); },
                        // Both hooks are answered before any start-up work (main).
                        [](RoundRefusedHook&) -> Result<void> {
                          run_round_refused_hook();
                          return {};
                        },
                        [](NeverReadHook&) -> Result<void> {
                          run_never_read_hook();
                          return {};
                        },
                        // It ends the process with its own status, whatever happened.
                        [](InstallEngine& i) -> Result<void> {
                          // A test shortens the pause between download attempts.
                          const auto retry = millis_from_env("QM_NODE_DOWNLOAD_RETRY_MS",
                                                             integrations::NodeEnsureOptions{}.retry_delay);
                          const int status = run_install_engine(i.engine, retry);
                          std::fflush(stdout);
                          std::exit(status);
                        },
                        [](auto& other) -> Result<void> { return not_available(subcommand_name(CliCommand(other))); },
                    },
                    *cli.command);
}

}  // namespace qm::cli
