#include "core-lib/daemon/state/status.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "codec/codec.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/fence/round_limits_watch.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/index_room.h"
#include "core-lib/workers/waiting_recordings.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "base/build_info.h"
#include "base/log.h"
#include "base/room_text.h"
#include "core/models/notes_problem.h"
#include "core/models/status_replies.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kStatusLog = "quillmoor::daemon::server";
// The terminal multiplexer that runs agent sessions on this platform.
constexpr std::string_view kSessionHostName = "tmux";
// Past this, a /status reply is logged with the time of each step.
constexpr std::chrono::seconds kSlowStatus{2};
constexpr std::chrono::seconds kConfigRecheck{1};

std::optional<std::string> info_plist_value(std::string_view key) {
  auto exe = platform::current_executable();
  if (!exe) return std::nullopt;
  auto text = platform::read_file(exe->parent_path().parent_path() / "Info.plist");
  if (!text) return std::nullopt;
  return plist_string(*text, key);
}

std::uint64_t now_secs() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// The running program's path and file time. The file a process runs from
// does not change under it (a new build replaces the name, not the file), so
// they are read once.
struct ExecutableFacts {
  std::optional<std::string> path;
  std::optional<std::int64_t> mtime;
};

const ExecutableFacts& executable_facts() {
  static const ExecutableFacts facts = [] {
    ExecutableFacts f;
    auto exe = platform::current_executable();
    if (!exe) return f;
    f.path = exe->string();
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(*exe, ec);
    if (!ec) {
      auto secs =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(mtime).time_since_epoch())
              .count();
      if (secs >= 0) f.mtime = secs;
    }
    return f;
  }();
  return facts;
}

// The speech models shipped beside the program: part of the installed build,
// like the program file itself, so they are listed once.
const std::vector<std::string>& shipped_models() {
  static const std::vector<std::string> models = integrations::transcription::runnable_speech_models();
  return models;
}

std::string_view harness_name(const Result<models::AppConfig>& config) {
  if (config && config->agent_harness == models::AgentHarnessKind::codex) return "codex";
  return "claude-code";
}

}  // namespace

std::optional<std::string> daemon_git_commit() {
  static const std::optional<std::string> commit = []() -> std::optional<std::string> {
    std::string_view c = build_info::commit();
    if (c.empty()) return std::nullopt;
    return std::string(c);
  }();
  return commit;
}

std::optional<std::string> plist_string(std::string_view text, std::string_view key) {
  std::string marker = "<key>" + std::string(key) + "</key>";
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t open = text.find("<string>", at + marker.size());
  if (open == std::string_view::npos) return std::nullopt;
  open += 8;
  std::size_t close = text.find("</string>", open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(open, close - open);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::string app_version() {
  static const std::string version =
      info_plist_value("CFBundleShortVersionString").value_or(std::string(models::kFallbackAppVersion));
  return version;
}

std::optional<std::string> app_build() {
  static const std::optional<std::string> build = info_plist_value("CFBundleVersion");
  return build;
}

namespace {

// Whether the sandbox probe may start: the first status reply is composed,
// or someone wants the values now.
struct ProbeTurn {
  std::mutex lock;
  std::condition_variable came;
  bool open = false;
  std::atomic<bool> open_seen{false};
};

ProbeTurn& probe_turn() {
  static ProbeTurn turn;
  return turn;
}

}  // namespace

void status_values_warming() {
  ProbeTurn& turn = probe_turn();
  {
    std::lock_guard hold(turn.lock);
    turn.open = false;
    turn.open_seen.store(false);
  }
  agents::fence_look_coming();
}

void status_values_wanted_now() {
  ProbeTurn& turn = probe_turn();
  if (turn.open_seen.load(std::memory_order_relaxed)) return;
  {
    std::lock_guard hold(turn.lock);
    turn.open = true;
    turn.open_seen.store(true);
  }
  turn.came.notify_all();
}

void warm_status_values() {
  (void)daemon_git_commit();
  (void)app_build();
  (void)app_version();
  (void)executable_facts();
  (void)shipped_models();
  {
    ProbeTurn& turn = probe_turn();
    std::unique_lock hold(turn.lock);
    turn.came.wait_for(hold, kProbeWaitsForFirstAnswer, [&turn] { return turn.open; });
  }
  (void)agents::rounds_paused_reason();
}

std::optional<models::WhisperBackend> whisper_backend(const EngineFacts& engine,
                                                      const Result<models::AppConfig>& config) {
  if (!engine.present || engine.busy || !engine.running) return std::nullopt;
  if (engine.on_cpu) {
    if (config && config->cpu_only_transcription) return models::WhisperBackend::cpu_by_config;
    return models::WhisperBackend::cpu_fallback;
  }
#if defined(__x86_64__)
  return models::WhisperBackend::vulkan;
#else
  return models::WhisperBackend::cpu_build;
#endif
}

std::optional<std::string> transcription_unavailable_reason(const models::AppConfig& config,
                                                            std::string_view config_file, bool workers_running,
                                                            const std::vector<std::string>& worker_names,
                                                            bool setup_held) {
  if (!models::effective_features(config).transcribe_audio)
    return fmt::format("transcription is switched off in the settings (\"transcribe_audio\" under \"features\" in {})",
                       config_file);
  if (setup_held)
    return std::string("the daemon is waiting for the vault's set-up to finish before it starts its workers");
  if (workers_running && std::find(worker_names.begin(), worker_names.end(), "gpu_scheduler") == worker_names.end())
    return std::string("the daemon's transcription worker is not running");
  return std::nullopt;
}

std::optional<std::string> notes_folder_problem(const models::AppConfig& config) {
  const std::filesystem::path notes = models::notes_dir(config);
  if (notes.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(notes, ec)) {
    if (!std::filesystem::is_directory(models::registry_dir(config), ec)) return std::nullopt;
    return models::notes_problem_text({.kind = models::NotesProblemKind::missing, .path = notes.string()});
  }
  if (platform::folder_writable(notes)) return std::nullopt;
  return models::notes_problem_text({.kind = models::NotesProblemKind::read_only, .path = notes.string()});
}

std::optional<std::string> disk_problem_of(const std::filesystem::path& vault) {
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(vault, ec);
  if (ec || space.available >= kDaemonSpaceBytes) return std::nullopt;
  return fmt::format(
      "The disk holding {} is full: {} is free, and the daemon needs at least {} to go on writing the vault. "
      "Free some space; it goes on by itself.",
      vault.string(), base::room_text(space.available, base::RoomRounding::down),
      base::room_text(kDaemonSpaceBytes, base::RoomRounding::up));
}

namespace {

// The note folder's last look: /status is asked many times a second, and a
// folder that goes or comes back is told within a second of the next ask.
struct NotesLook {
  std::mutex lock;
  std::string folder;
  std::chrono::steady_clock::time_point at;
  std::optional<std::string> problem;
};

// The vault's disk, looked at no more than once a second for the same reason.
std::optional<std::string> disk_problem_at_most_every_second(const std::string& vault) {
  static NotesLook last;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(last.lock);
  if (last.folder != vault || now - last.at >= kConfigRecheck) {
    last.problem = vault.empty() ? std::nullopt : disk_problem_of(vault);
    last.folder = vault;
    last.at = now;
  }
  return last.problem;
}

std::optional<std::string> notes_problem_at_most_every_second(const models::AppConfig& config) {
  static NotesLook last;
  const auto now = std::chrono::steady_clock::now();
  const std::string folder = models::notes_dir(config).string();
  std::lock_guard lock(last.lock);
  if (last.folder != folder || now - last.at >= kConfigRecheck) {
    last.problem = notes_folder_problem(config);
    last.folder = folder;
    last.at = now;
  }
  return last.problem;
}

}  // namespace

std::uint64_t heartbeat_age(std::uint64_t now, std::uint64_t heartbeat) {
  return now > heartbeat ? now - heartbeat : 0;
}

models::DaemonStatus compose_status(StatusSource& source, const Result<models::AppConfig>& config, std::uint64_t now,
                                    std::vector<std::pair<std::string_view, std::chrono::nanoseconds>>* steps,
                                    const std::optional<std::filesystem::path>* config_file) {
  const auto start = std::chrono::steady_clock::now();
  auto step = [&](std::string_view name) {
    if (steps) steps->emplace_back(name, std::chrono::steady_clock::now() - start);
  };
  models::DaemonStatus s;
  s.worker_names = source.worker_names();
  const ExecutableFacts& exe = executable_facts();
  s.binary_path = exe.path;
  s.binary_mtime = exe.mtime;
  s.vlm_circuit_open = source.vlm_circuit_open();
  if (s.vlm_circuit_open) s.vlm_circuit_reason = source.vlm_circuit_reason();
  s.swiftlm_warming = source.swiftlm_warming();
  step("worker_names");
  auto pending = source.gpu_pending_items();
  step("gpu_scheduler lock");
  s.pending_items = pending.value_or(0);
  step("scheduler queue");
  s.transcription_active = source.transcription_active();
  s.heartbeat_age_secs = heartbeat_age(now, source.dispatch_heartbeat_secs());
  s.dispatch_idle = !s.transcription_active && s.pending_items == 0;
  s.processing_active = s.transcription_active || s.pending_items > 0;
  s.startup_stage = source.startup_stage();
  step("startup_stage lock");
  s.whisper_backend = whisper_backend(source.engine(), config);
  step("transcription service");
  if (s.whisper_backend == models::WhisperBackend::cpu_fallback) {
    s.whisper_backend_reason = std::string(models::kCpuFallbackReason);
  }
  s.vault_sync = source.vault_sync();
  s.history_paused = vault_sync::history_paused();
  if (const std::size_t waiting = workers::recordings_waiting_count(); waiting > 0)
    s.recordings_waiting = static_cast<std::uint32_t>(waiting);
  s.workers_running = source.workers_running();
  s.version = app_version();
  s.build = app_build();
  s.git_commit = daemon_git_commit();
  // Asked once: the answering process is the daemon itself, never a child
  // of it (a child the daemon starts runs another program at once).
  static const auto pid = static_cast<std::uint32_t>(platform::current_process_id());
  s.pid = pid;
  s.declined_vault_folder = source.declined_vault_folder();
  s.session_host = std::string(kSessionHostName);
  s.agent_harness = std::string(harness_name(config));
  s.rounds_paused = agents::rounds_paused_reason_without_waiting();
  if (const auto blocked = agents::rounds_blocked_folder()) {
    s.rounds_blocked = blocked->name;
    if (blocked->too_deep) s.rounds_blocked_why = std::string(models::kRoundsBlockedTooDeep);
  }
  if (const auto ended = agents::own_session_memory_end()) {
    s.own_session_memory_ended = ended->session;
    s.own_session_memory_ceiling = ended->ceiling;
  }
  if (std::string keeping = agents::vault_keeping_text(); !keeping.empty()) s.vault_keeping = std::move(keeping);
  if (const std::size_t held = agents::direct_sessions_watched(); held > 0)
    s.sessions_held_by_watch = static_cast<std::uint32_t>(held);
  if (config)
    s.vault_path = config->quillmoor_path;
  else
    s.vault_path = source.served_vault();
  s.photos_access = source.photos_access();
  std::optional<std::filesystem::path> file;
  if (config_file) {
    file = *config_file;
  } else if (auto found = config::config_file_path()) {
    file = std::move(*found);
  }
  if (!config) {
    s.settings_problem = file ? config::unusable_settings_text(*file, config.error()) : config.error().display();
  } else {
    const auto choice = integrations::transcription::choose_speech_model(config->whisper_model, shipped_models());
    s.speech_model = choice.used;
    s.speech_model_notice = choice.notice;
    s.transcription_unavailable =
        transcription_unavailable_reason(*config, file ? file->string() : std::string("config.json"), s.workers_running,
                                         s.worker_names, source.setup_held());
    if (!source.setup_held()) s.notes_problem = notes_problem_at_most_every_second(*config);
    // The index's disk failing its reads, and a rebuild of the index that
    // has no room, are the disk's state too: the first puts the notes at
    // risk; the second needs more room than the daemon's own.
    if (const auto unreadable = index::index_read_errors())
      s.disk_problem = index::index_read_errors_text(*unreadable);
    else if (const auto room = index::index_room_shortage())
      s.disk_problem = index::index_room_text(*room);
    else
      s.disk_problem = disk_problem_at_most_every_second(config->quillmoor_path);
  }
  s.running = true;
  return s;
}

std::string slow_status_text(std::chrono::nanoseconds total,
                             const std::vector<std::pair<std::string_view, std::chrono::nanoseconds>>& steps) {
  auto secs = [](std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); };
  std::string list;
  for (const auto& [name, at] : steps) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{} {:.1f}s", name, secs(at));
  }
  return fmt::format("/status took {:.1f}s; cumulative after each step: {}", secs(total), list);
}

namespace {

// The last status reply's record and text. Asked many times a second while
// little changes: the text is written again only when the record differs.
// Every field of the record is read anew on each request, so any change
// (settings, workers, queue, vault sync, the heartbeat's age) shows at once.
struct StatusText {
  std::mutex lock;
  std::optional<models::DaemonStatus> status;
  std::string text;
};

StatusText& last_status_text() {
  static StatusText last;
  return last;
}

}  // namespace

http::Reply handle_status(StatusSource& source) {
  // Asked many times a second by the desktop application and scripts: the
  // settings file is looked at no more than once a second.
  const std::shared_ptr<const config::ConfigLook> look = config::shared_config_at_most_every(kConfigRecheck);
  std::vector<std::pair<std::string_view, std::chrono::nanoseconds>> steps;
  models::DaemonStatus status = compose_status(source, look->config, now_secs(), &steps, &look->file);
  status_values_wanted_now();
  if (!steps.empty() && steps.back().second > kSlowStatus) {
    log::warn(kStatusLog, "{}", slow_status_text(steps.back().second, steps));
  }
  StatusText& last = last_status_text();
  {
    std::lock_guard lock(last.lock);
    if (last.status == status) return http::Reply::json(last.text);
  }
  std::string text = codec::to_json_text(status);
  std::lock_guard lock(last.lock);
  last.status = std::move(status);
  last.text = text;
  return http::Reply::json(std::move(text));
}

http::Reply handle_health(StatusSource& source) {
  std::uint64_t age = heartbeat_age(now_secs(), source.dispatch_heartbeat_secs());
  bool active = source.transcription_active();
  std::uint64_t pending = source.gpu_pending_items().value_or(0);
  bool stalled = age > 600 && pending > 0 && !active;
  const models::HealthReply reply{.build = app_build(),
                                  .git_commit = daemon_git_commit().value_or(""),
                                  .heartbeat_age_secs = age,
                                  .pending_items = pending,
                                  .status = stalled ? "stalled" : "ok",
                                  .transcription_active = active,
                                  .version = app_version()};
  return http::Reply::json(codec::to_json_text(reply));
}

http::Reply handle_progress(StatusSource& source) {
  http::Reply reply;
  reply.stream = source.subscribe_events();
  return reply;
}

}  // namespace qm::daemon
