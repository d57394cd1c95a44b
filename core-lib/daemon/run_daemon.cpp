#include "core-lib/daemon/run_daemon.h"

#include <fmt/core.h>

#include <boost/asio/use_future.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>

#include "core-lib/daemon/bootstrap.h"
#include "core-lib/daemon/verify/automation_port.h"
#include "core-lib/daemon/verify/browser_repair.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/idle_reaper.h"
#include "core-lib/daemon/one_per_vault.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/round_doors.h"
#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/daemon/state/status_probe.h"
#include "core-lib/daemon/runtime_watch.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/setup_gate.h"
#include "core-lib/daemon/shutdown.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/daemon/startup_index.h"
#include "core-lib/daemon/startup_migrations.h"
#include "core-lib/daemon/vault_hold.h"
#include "core-lib/daemon/worker_start.h"
#include "core-lib/integrations/rounds/note_delivery.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/automation_port_check.h"
#include "core-lib/integrations/agents/round_index_locks.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "core-lib/integrations/agents/watched_vaults.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/demo_dataset/demo_photo_prune.h"
#include "core-lib/services/transcription/demo_voice_seed.h"
#include "core-lib/services/transcription/live_watcher.h"
#include "base/paths.h"
#include "core-lib/services/vault/open_vault.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/vault/vault_life.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/build_info.h"
#include "base/command_helpers.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/temp_leftovers.h"
#include "core/models/config_record.h"
#include "core/models/vault_layout.h"
#include "platform/folders.h"
#include "platform/idle_memory.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/temp_files.h"
#include "core-lib/runtime/background.h"

namespace qm::daemon {
namespace fs = std::filesystem;
namespace asio = runtime::asio;

namespace {

constexpr std::string_view kRunDaemonLog = "quillmoor::cli";
constexpr unsigned kIoThreads = 4;

// Serves the HTTP API on 127.0.0.1:`port` (0: the system chooses), each
// request tracked for the runtime watch; the desktop application's page,
// named by QM_APP_ORIGIN, may post to it besides the daemon's own.
Result<StartedServer> start_listener(runtime::Runtime& rt, const HandlerContext& context, std::uint16_t port) {
  http::ServerOptions options;
  options.app_origin = base::env_text("QM_APP_ORIGIN").value_or(std::string());
  options.begin_request = [](std::string label) { return begin_request_tracking(std::move(label)); };
  options.end_request = [](std::uint64_t id) { end_request_tracking(id); };
  return start_http_server(rt.io(), context, port, std::move(options));
}

// The port rule: without a requested port and outside the desktop
// application (no QM_CONFIG_DIR), the default port (21442 unless
// QM_DAEMON_PORT moves it) with one retry on a system-chosen port; otherwise
// exactly the requested port.
Result<StartedServer> bind_port(runtime::Runtime& rt, const HandlerContext& context, std::uint16_t requested) {
  const bool fallback = requested == 0 && std::getenv("QM_CONFIG_DIR") == nullptr;
  const std::uint16_t port = fallback ? default_daemon_port() : requested;
  auto bound = start_listener(rt, context, port);
  if (bound) return bound;
  if (!fallback) return fail(fmt::format("Failed to start daemon HTTP server: {}", bound.error().display()));
  log::warn(kRunDaemonLog, "Daemon HTTP bind on port {} failed ({}). Retrying with OS-assigned port.", port,
            bound.error().display());
  eprint(fmt::format("warning: port {} busy ({}); retrying with OS-assigned port\n", port, bound.error().display()));
  bound = start_listener(rt, context, 0);
  if (!bound) return fail(bound.error().context("Failed to start daemon HTTP server (fallback)"));
  return bound;
}

std::string local_clock() { return base::local_clock_text(base::unix_now()); }

// Large request bodies and speech engine uploads that a killed daemon or
// engine left in the private temporary folder; a running process holds its
// own open, so those of another vault's daemon stay. The live watch's files
// carry their process's id: those of a process that has gone go too.
void sweep_crash_leftovers(fs::file_time_type started) {
  const fs::path folder = platform::user_temp_folder_path();
  const std::size_t removed = platform::sweep_temp_leftovers(folder, platform::kCrashLeftoverPrefixes, started) +
                              services::remove_live_watch_leftovers(folder, started);
  if (removed > 0) log::info(kRunDaemonLog, "Removed {} temporary file(s) left by an earlier run", removed);
}

// The atomic writers' temporary files that a killed writer (this daemon, the
// tool server, a command, the desktop application) left beside config.json,
// anywhere in the private folder (the receipts of grants and the consent's
// seal lie in its sub-folders) and anywhere in the vault.
void sweep_writer_leftovers(fs::file_time_type started, const std::string& vault_root) {
  if (auto config_file = config::config_file_path()) {
    const std::size_t removed = base::sweep_temp_leftovers_under(config_file->parent_path(), started, false);
    if (removed > 0)
      log::info(kRunDaemonLog, "Removed {} unfinished settings file(s) left by a killed writer", removed);
  }
  if (auto private_folder = platform::daemon_private_folder()) {
    const std::size_t removed = base::sweep_temp_leftovers_under(*private_folder, started, true);
    if (removed > 0) log::info(kRunDaemonLog, "Removed {} unfinished private file(s) left by a killed writer", removed);
  }
  if (vault_root.empty()) return;
  const std::size_t removed = base::sweep_temp_leftovers_under(vault_root, started, true);
  if (removed > 0)
    log::info(kRunDaemonLog, "Removed {} unfinished file(s) left in the vault by a killed writer", removed);
}

// What earlier runs and killed writers left. Only files written before this
// start go (the ones of this run are newer, and a file another process
// holds open stays), so the sweep may run beside the rest of the start. It
// can take long: the vault may be large, and telling a file a process still
// holds means looking at every process's open files. A daemon that keeps
// running sweeps on a thread of its own once its listener answers; a
// one-shot run, which ends through the normal exit, before its work.
void sweep_leftovers(fs::file_time_type started, const std::string& vault_root) {
  sweep_crash_leftovers(started);
  sweep_writer_leftovers(started, vault_root);
}

// A killed daemon leaves its port file behind, and clients would ask that
// port first. Once this daemon holds the vault's lock no other daemon of the
// vault runs, so a port file found then is stale: it goes.
void remove_stale_port_file() {
  // The file's path found once: finding it loads the settings and resolves
  // the vault's path, each a round of system calls before the listen.
  const fs::path file = daemon_port_file_path();
  const std::optional<std::uint16_t> named = read_port_file(file);
  std::error_code ec;
  if (fs::remove(file, ec)) {
    log::info(kRunDaemonLog, "Removed a stale daemon.port{}: the daemon that wrote it is gone",
              named ? fmt::format(" naming port {}", *named) : std::string());
  }
}

// Removes the port file when the serving part of the daemon ends, whatever
// way it ends (a failed index build, a disk that fails, a shutdown).
struct PortFileRemoval {
  explicit PortFileRemoval(std::uint16_t p) : port(p) {}
  std::uint16_t port;
  PortFileRemoval(const PortFileRemoval&) = delete;
  PortFileRemoval& operator=(const PortFileRemoval&) = delete;
  ~PortFileRemoval() { remove_daemon_port_file(port); }
};

// The index caught up with the vault's notes; whether any file was indexed
// again.
runtime::Task<bool> catch_up_index(DaemonState& state) {
  auto slot = co_await runtime::read(*state.registry_index);
  index::RegistryIndexHandle handle = *slot;
  if (!handle) co_return false;
  std::shared_ptr<runtime::EventEmitter> emitter = state.event_emitter;
  Result<std::uint64_t> n = co_await update_index_async(handle, emitter, /*quiet=*/true);
  if (!n) {
    eprint(fmt::format("[{}] Error: {}\n", local_clock(), n.error().display()));
    // A daemon the desktop started keeps no standard error: the log file is
    // where notes that stopped being indexed show. Each tick repeats it.
    log::warn_once("index.catch_up", kRunDaemonLog, "The index could not catch up with the notes: {}",
                   n.error().display());
    co_return false;
  }
  if (*n == 0) co_return false;
  eprint(fmt::format("[{}] Re-indexed {} files\n", local_clock(), *n));
  json::Value payload = json::Value::object();
  payload["count"] = *n;
  state.event_emitter->emit("incremental-update", std::move(payload));
  co_return true;
}

// What the watch loop keeps between ticks.
struct WatchContext {
  std::shared_ptr<DaemonState> state;
  std::uint16_t port = 0;
  std::filesystem::path registry_dir;
  std::string identity_id;
  std::chrono::milliseconds interval;
  std::vector<workers::WorkerHandle> workers;
};

// On every tick (the first at once) until the state is shutting down: catch
// the index up with the vault, and refresh entities every 60 ticks, or every
// 5 while files were re-indexed since the last refresh.
runtime::Task<> watch_loop(WatchContext ctx) {
  runtime::Ticker tick(co_await asio::this_coro::executor, ctx.interval);
  std::uint64_t ticks = 0;
  bool entities_due = true;
  for (;;) {
    co_await tick.next();
    ++ticks;
    if (ctx.state->shutting_down.load()) {
      remove_daemon_port_file(ctx.port);
      ctx.workers.clear();
      // Whatever set the flag ends the process itself once its clean-up is
      // done. Returning from here would end it first, through the exit that
      // destroys what threads still at work (a start-up migration saving the
      // configuration) use.
      for (;;) co_await tick.next();
    }
    if (co_await catch_up_index(*ctx.state)) entities_due = true;
    if (ticks % 60 == 0 || (entities_due && ticks % 5 == 0)) {
      entities_due = false;
      auto slot = co_await runtime::read(*ctx.state->registry_index);
      if (index::RegistryIndexHandle handle = *slot) {
        Result<EntityGenerationStats> stats = co_await generate_entities(ctx.registry_dir, ctx.identity_id, *handle);
        if (!stats) {
          log::warn(kRunDaemonLog, "Periodic entity refresh failed: {}", stats.error().display());
        } else {
          const EntityGenerationStats& s = *stats;
          const std::uint64_t changes = s.people_created + s.people_updated + s.places_created + s.places_updated +
                                        s.groups_created + s.groups_updated;
          if (changes > 0) eprint(fmt::format("[{}] Entity refresh: {} changes\n", local_clock(), changes));
          if (s.people_created + s.places_created + s.groups_created + s.events_created > 0) {
            ctx.state->event_emitter->emit("entity-generation-complete", entity_refresh_payload(s));
          }
        }
      }
    }
  }
}

// The person's channel while a run serves it. The main thread, awake every
// few seconds from before the listen to the end anyway, looks on each of its
// steps that the channel's path still names it, or binds it where it could
// not be before: no wake-up of its own, and an index build however long
// does not hold it up.
using ChannelSlot = std::atomic<std::shared_ptr<PersonsChannel>>;

// Lends the run's channel to the main thread's looks; when the run ends the
// channel stops, whichever thread lets it go last.
struct ChannelLent {
  ChannelLent(ChannelSlot& to, std::shared_ptr<PersonsChannel> lent) : slot(to), channel(std::move(lent)) {
    slot.store(channel);
  }
  ChannelLent(const ChannelLent&) = delete;
  ChannelLent& operator=(const ChannelLent&) = delete;
  ~ChannelLent() {
    slot.store(nullptr);
    if (channel) channel->stop();
  }
  ChannelSlot& slot;
  std::shared_ptr<PersonsChannel> channel;
};

// Everything after the banner and the state, on the runtime.
struct Startup {
  DaemonOptions options;
  runtime::Runtime* rt = nullptr;
  std::shared_ptr<DaemonState> state;
  std::filesystem::path registry_dir;
  std::string identity_id;
  bool pre_onboarding = false;
  // When this run started, and the vault its leftovers are swept from.
  fs::file_time_type started;
  std::string vault_root;
  // The vault folder as it was at the start: a path that no longer names it
  // ends the daemon.
  std::optional<platform::FolderIdentity> vault_id;
  // The vault's place settled before the lock, its answers still to bind:
  // with the place it stood at before a move.
  std::optional<services::SettledVaultPlace> settled;
  // Where the run lends its person's channel to the main thread.
  ChannelSlot* channel = nullptr;
};

// The vault's answers bound to its id, taken over from its place's keys.
void bind_answers(const Startup& s) {
  if (s.settled) (void)services::bind_vault_answers(s.vault_root, s.settled->was_at);
}

// A continuous run waits for room on a full disk, serving meanwhile; a
// one-shot run fails at once.
runtime::Task<Result<void>> index_or_skip(const Startup& s, bool wait_for_room = false) {
  if (s.pre_onboarding) {
    eprint("Skipping registry index (pre-onboarding)\n");
    co_await set_startup_stage(*s.state, std::nullopt);
    co_return Result<void>{};
  }
  co_return co_await build_registry_index_with_progress(s.registry_dir, s.state, wait_for_room);
}

// Waits until the state has an event subscriber or `limit` has passed.
runtime::Task<> hold_for_first_subscriber(const DaemonState& state, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (state.subscriber_count() == 0 && std::chrono::steady_clock::now() < end) {
    co_await runtime::sleep_for(std::chrono::milliseconds(10));
  }
}

runtime::Task<Result<void>> run_once(Startup s) {
  bind_answers(s);
  Result<void> indexed = co_await index_or_skip(s);
  if (!indexed) co_return indexed;
  if (!s.pre_onboarding) co_await generate_entities_with_progress(s.state, s.registry_dir, s.identity_id);
  eprint("\nDone.\n");
  co_return Result<void>{};
}

runtime::Task<Result<void>> run_continuous(Startup s) {
  // The API reads the shared state through this source for as long as the
  // daemon runs; both live in this frame. The listener opens before anything
  // else of the run starts: the rest of the start-up happens while it answers.
  auto source = std::make_unique<StateStatusSource>(s.state);
  auto server = bind_port(*s.rt, HandlerContext{*source, s.state}, s.options.port);
  if (!server) co_return fail(server.error());
  start_runtime_watch(s.rt->executor());
  const std::optional<std::uint16_t> port = server->port;
  if (auto written = write_daemon_port_file(*port); !written) {
    co_return fail(written.error().context("Failed to write port file"));
  }
  const PortFileRemoval port_file_removal{*port};
  set_runtime_watch_port(*port);
  // Bound once the daemon answers, before the person's channel and the
  // index, which read what is kept under the vault's key.
  bind_answers(s);
  std::unique_ptr<platform::FolderPresence> vault_hold;
  if (s.vault_id) {
    auto held = hold_vault_folder(s.vault_root, *s.vault_id, s.state, *port);
    if (held)
      vault_hold = std::move(*held);
    else
      log::warn(kRunDaemonLog, "The vault folder is not watched for a move: {}", held.error().display());
  }
  // The person's own requests (answers that grant, the folders the daemon
  // reads) come only this way; it lives as long as the daemon's run, served
  // from now, or from the first look that finds its folder can be made.
  std::shared_ptr<PersonsChannel> channel;
  if (const std::optional<fs::path> channel_path = persons_channel_path())
    channel = serve_persons_channel(s.rt->io(), *channel_path, answer_persons_request);
  const ChannelLent channel_lent(*s.channel, std::move(channel));
  // Each round reaches this API as itself, the proxy and its loopback peers
  // through sockets of its own, for as long as the API serves.
  const RoundDoorsServed round_doors(*server->server, *port);
  // Both block on tmux for seconds: their own threads, not the runtime's.
  agents::start_note_queue_drain(s.options.timers.note_drain_poll);
  agents::start_session_sweeper(s.options.timers.sweeper_poll);
  // Rounds an earlier daemon started and left running are watched from now,
  // not from the sweeper's first pass; once what they made meanwhile is
  // judged, the sessions paused while no watch ran are told to go on.
  agents::announce_watch_once_settled(agents::watched_vault(s.vault_root));
  std::thread([] { agents::adopt_running_rounds(agents::agents_fence_host()); }).detach();
  eprint(fmt::format("HTTP API + photo server listening on http://127.0.0.1:{}\n", *port));
  runtime::start_guarded_thread("the sweep of leftovers",
                                [started = s.started, root = s.vault_root] { sweep_leftovers(started, root); });

  // The shutdown causes are watched from here on, so that a long index build
  // can be interrupted like the rest of the daemon's life.
  std::optional<platform::ProcessHandle> app = app_pid_from_env();
  const bool tied = app.has_value();
  // An app that ended before it could be watched has gone all the same: a
  // daemon it started must not run on with nothing to end it.
  const bool app_gone = !tied && named_app_is_gone();
  if (app_gone)
    log::info(kRunDaemonLog, "[DAEMON_START] the app named in {} has ended already: stopping", "QM_APP_PID");
  runtime::start_guarded_thread("the watch of the daemon's end",
                                [app = std::move(app), state = s.state, port = *port, app_gone]() mutable {
                                  ShutdownSteps steps;
                                  if (app_gone) steps.cause_now = platform::ShutdownCause::app_gone;
                                  // Then the cgroups of the rounds that have ended go, those
                                  // just reaped too; the rounds still running keep theirs.
                                  steps.reap_sessions = [] {
                                    reap_browser_sessions_on_shutdown();
                                    agents::release_limits_of_ended_rounds_now();
                                  };
                                  steps.remove_files = [] {
                                    std::error_code ec;
                                    fs::remove(services::debug_copy_path(platform::user_temp_folder_path()), ec);
                                  };
                                  await_shutdown_signal(std::move(app), state, port, std::move(steps));
                                });

  if (s.options.timers.startup_hold.count() > 0) {
    co_await hold_for_first_subscriber(*s.state, s.options.timers.startup_hold);
  }
  Result<void> indexed = co_await index_or_skip(s, /*wait_for_room=*/true);
  if (!indexed) co_return indexed;

  const MigrationSteps steps = migration_steps();
  const std::uint16_t bound = *port;
  const fs::path registry = s.registry_dir;
  auto migrate = [&steps, &registry, bound] { run_startup_migrations(registry, bound, steps); };
  co_await runtime::run_blocking(std::move(migrate));
  std::shared_ptr<runtime::EventEmitter> emitter = s.state->event_emitter;
  auto check = [&steps, emitter, force = s.options.force_migrate, pre = s.pre_onboarding] {
    return check_pending_migrations(force, pre, steps, *emitter);
  };
  const Result<bool> held = co_await runtime::run_blocking(std::move(check));

  std::vector<workers::WorkerHandle> workers;
  if (!held || *held) {
    eprint("Migrations still pending \xe2\x80\x94 holding entity generation + workers.\n");
    eprint("HTTP API + photo server remain live so the app can drive the wizard.\n");
    SetupGateOptions gate{
        .poll = s.options.timers.setup_gate_poll, .steps = steps, .runtime = s.rt, .workers = s.options.timers.workers};
    s.state->setup_held.store(true);
    asio::co_spawn(s.rt->executor(), setup_gate_task(s.state, std::move(gate)), asio::detached);
  } else {
    // A forced migration has just moved notes: the index catches up with
    // them before entities or workers read it, so that no day's summary is
    // written from rows of files that are no longer where they were.
    if (s.options.force_migrate) (void)co_await catch_up_index(*s.state);
    co_await generate_entities_with_progress(s.state, s.registry_dir, s.identity_id);
    auto config = config::load_config();
    models::AppConfig current = config ? std::move(*config) : models::AppConfig{};
    if (const models::Identity* identity = models::active_identity(current);
        identity != nullptr && identity->demo_dataset_root) {
      auto slot = co_await runtime::read(*s.state->registry_index);
      index::RegistryIndexHandle handle = *slot;
      const fs::path root = *identity->demo_dataset_root;
      auto seed = [root, id = s.identity_id, handle] {
        return services::seed_demo_voice_memos(root, id, handle.get());
      };
      Result<void> seeded = co_await runtime::run_blocking(std::move(seed));
      if (!seeded) log::warn(kRunDaemonLog, "Demo voice seed failed: {}", seeded.error().display());
      if (handle) {
        auto prune = [root, id = s.identity_id, handle] {
          return services::demo::prune_retired_demo_photos(root, id, *handle);
        };
        auto pruned = co_await runtime::run_blocking(std::move(prune));
        if (!pruned)
          log::warn(kRunDaemonLog, "Demo photo prune failed: {}", pruned.error().display());
        else if (*pruned > 0)
          eprint(fmt::format("Pruned {} retired demo photos\n", *pruned));
      }
    }
    workers =
        start_sidecars_and_workers(current, s.registry_dir, s.identity_id, s.state, s.rt, s.options.timers.workers);
    eprint(fmt::format("Started {} background workers\n", workers.size()));
  }

  if (tied)
    log::info(kRunDaemonLog, "[DAEMON_START] tied to {}: stops when it is gone", "the app's process handle");
  else
    log::info(kRunDaemonLog, "[DAEMON_START] no app named in {}: runs until stopped", "QM_APP_PID");
  if (s.options.idle_shutdown) {
    IdleReaperSteps idle{.step = s.options.timers.idle_step, .end_process = {}};
    asio::co_spawn(s.rt->executor(), idle_reaper(s.state, *s.options.idle_shutdown, bound, std::move(idle)),
                   asio::detached);
  }

  eprint("\nWatching for changes (Ctrl+C to stop)...\n");
  WatchContext watch{.state = s.state,
                     .port = bound,
                     .registry_dir = s.registry_dir,
                     .identity_id = s.identity_id,
                     .interval = s.options.timers.watch_interval,
                     .workers = std::move(workers)};
  co_await watch_loop(std::move(watch));
  co_return Result<void>{};
}

// A daemon pointed (QM_CONFIG_DIR) at the settings folder of a folder that
// holds the person's files and is no vault would make that folder one: its
// settings file, then the vault's folders beside the person's files. It
// refuses instead, with the sentence the first run gives. An empty or
// missing folder holds nothing of the person's and is made a vault as before.
std::optional<std::string> foreign_settings_folder() {
  const auto dir = base::config_dir_from_env();
  if (!dir) return std::nullopt;
  const fs::path settings(*dir);
  if (!base::is_settings_folder_name(settings) || !settings.has_parent_path()) return std::nullopt;
  const fs::path root = settings.parent_path();
  std::error_code ec;
  if (!fs::is_directory(root, ec) || fs::exists(settings, ec)) return std::nullopt;
  if (fs::exists(root / "Registry", ec)) return std::nullopt;
  for (std::string_view name : base::kVaultSettingsFolderNames) {
    if (fs::exists(root / std::string(name), ec)) return std::nullopt;
  }
  if (fs::is_empty(root, ec) || ec) return std::nullopt;
  return root.string() + " already exists and is not a Tallyfern folder. I have not touched it.";
}

}  // namespace

Result<void> run_daemon(const DaemonOptions& options) {
  const auto started = fs::file_time_type::clock::now();
  if (auto refused = foreign_settings_folder()) return fail(std::move(*refused));
  // A one-shot run is an ordinary command: Ctrl+C ends it at once.
  if (options.once) platform::unblock_shutdown_signals();
  auto loaded = config::load_config();
  if (!loaded) return fail(loaded.error().context("Failed to load config"));
  models::AppConfig config = std::move(*loaded);
  // Codex sessions are told to trust the automation browser only when this
  // probe finds it is this account's.
  agents::set_automation_port_check(+[] { return probe_automation_port().kind == PortOwner::Kind::mine; });
  // A round that keeps a lock on the index past the writers' wait is ended
  // so that the index is written.
  agents::install_round_index_lock_breaker();

  // The bootstrap comes first: it gives a fresh machine its vault, and the
  // vault decides the working folder by which its daemons know each other.
  // Taken before it, the first daemon would sit in a folder of no vault, and
  // the next start would not find it.
  // A vault some program made or opened for this person (the window's
  // record names it) is never replaced by a new one: its first run is the
  // window's to finish.
  if (!base::config_dir_from_env() && needs_fresh_install(config, base::load_active_identity_id())) {
    if (const auto known = services::known_vault()) return fail(services::vault_life_refusal(known->look, known->root));
  }
  if (needs_fresh_install(config, base::load_active_identity_id())) {
    // Two first starts at once would each make a vault of their own (the
    // second beside the first one's folder): the second waits for the
    // settings folder's turn and finds the vault the first one made.
    std::optional<config::SettingsTurn> turn;
    if (auto file = config::config_file_path()) {
      if (auto taken = config::SettingsTurn::take(file->parent_path())) turn.emplace(std::move(*taken));
    }
    config::invalidate_config_cache();
    auto again = config::load_config();
    if (!again) return fail(again.error().context("Failed to load config"));
    config = std::move(*again);
    if (needs_fresh_install(config, base::load_active_identity_id())) {
      if (auto booted = run_fresh_install_bootstrap(config); !booted) return booted;
    }
  }

  // From here the vault's folder is never made again by this process once
  // it is gone: the bootstrap has made it, when it was to be made.
  const std::optional<platform::FolderIdentity> vault_id = keep_vault_unmade(config.quillmoor_path);
  if (vault_id) make_own_registry_folder(config.quillmoor_path, models::registry_dir(config));
  // Rounds may change the note folders, links included: what this process
  // writes below the vault lands inside the vault's folders or not at all.
  services::fence_writes_below_vault(config);
  // The vault's own id, and a copy where its cache stays when it moves: it
  // is known again by it wherever it goes.
  std::optional<services::SettledVaultPlace> settled;
  if (vault_id && services::is_vault_folder(config.quillmoor_path)) {
    if (auto place = services::settle_vault_place(config.quillmoor_path); place) {
      settled = std::move(*place);
      (void)services::remember_vault_id_in_cache(config.quillmoor_path);
    }
  }

  const fs::path agent_cwd = base::agent_cwd_dir();
  std::error_code ec;
  fs::current_path(agent_cwd, ec);
  if (ec) {
    std::error_code cwd_ec;
    const fs::path here = fs::current_path(cwd_ec);
    log::warn(kRunDaemonLog, "Could not set daemon working directory to {} ({}) — children will inherit {}",
              log::quoted(agent_cwd.native()), ec.message(), cwd_ec ? std::string("?") : log::quoted(here.native()));
  }
  // Held until this function returns; the system releases it however the
  // process ends.
  auto vault_lock = take_vault_daemon_lock(base::vault_cache_dir() / kVaultDaemonLockName,
                                           std::chrono::milliseconds(kStopOtherDaemonWait));
  if (!vault_lock) return fail(vault_lock.error());
  if (vault_lock->stopped > 0) {
    log::warn(kRunDaemonLog, "one daemon per vault: stopped {} earlier daemon(s) of this vault", vault_lock->stopped);
  }
  if (options.once) sweep_leftovers(started, config.quillmoor_path);
  remove_stale_port_file();

  base::migrate_vault_config_dir(config.quillmoor_path);
  Startup s{.options = options,
            .rt = nullptr,
            .state = nullptr,
            .registry_dir = models::registry_dir(config),
            .identity_id = {},
            .pre_onboarding = false,
            .started = started,
            .vault_root = config.quillmoor_path,
            .vault_id = vault_id,
            .settled = std::move(settled)};
  set_served_vault(config.quillmoor_path);
  const std::optional<std::string> identity = base::load_active_identity_id();
  s.identity_id = identity.value_or(std::string());
  s.pre_onboarding = config.quillmoor_path.empty() || !identity;

  std::string banner = fmt::format("{} Daemon\n", base::kDefaultAppDisplayName);
  if (s.pre_onboarding) {
    banner += fmt::format("Pre-onboarding: quillmoor_path={} identity={}\n", log::quoted(config.quillmoor_path),
                          identity ? log::quoted(*identity) : std::string("none"));
    banner += "Mode: HTTP-only (registry + workers skipped until onboarding finishes)\n";
  } else {
    banner += fmt::format("Registry: {}\n", s.registry_dir.string());
    banner += fmt::format("Identity: {}\n", s.identity_id);
    banner += fmt::format("Mode: {}\n", options.once ? "one-shot" : "continuous");
  }
  banner += "\n";
  eprint(banner);

  s.state = new_daemon_state();
  s.state->voice_watch_poll = options.timers.voice_watch_poll;
  log::mark(kRunDaemonLog, "[DAEMON_START] pid={} brand=tallyfern version={} commit={} registry_path={}",
            platform::current_process_id(), build_info::version(), build_info::commit(),
            log::quoted(s.registry_dir.native()));

  runtime::Runtime rt(kIoThreads);
  s.rt = &rt;
  ChannelSlot channel;
  s.channel = &channel;
  runtime::Task<Result<void>> body = options.once ? run_once(std::move(s)) : run_continuous(std::move(s));
  std::future<Result<void>> ended = asio::co_spawn(rt.executor(), std::move(body), asio::use_future);
  // The main thread only waits for the end; meanwhile it hands back, at
  // quiet moments, what the threads' own releases leave held.
  platform::QuietProcessRelease release;
  while (ended.wait_for(platform::QuietProcessRelease::kStep) != std::future_status::ready) {
    release.step();
    if (const std::shared_ptr<PersonsChannel> served = channel.load()) served->keep_reachable();
  }
  return ended.get();
}

}  // namespace qm::daemon
