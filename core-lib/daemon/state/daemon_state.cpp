#include "core-lib/daemon/state/daemon_state.h"

#include <fmt/core.h>

#include <chrono>

#include "base/atomic_write.h"
#include "base/log.h"
#include "base/paths.h"
#include "core-lib/workers/worker_gate.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace qm::daemon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDaemonStateLog = "quillmoor::daemon::state";
constexpr std::size_t kTokenBytes = 32;

// The token file is a secret: its temporary file is made private (0600)
// before the token goes in, then renamed over the old file, so no reader ever
// sees a half-written token or a copy others can read. It is not flushed to
// the disk: every start makes a new token, so one lost with a power cut is
// never needed again, and a flush (which a busy disk can stretch to a
// fraction of a second) would hold back the daemon's first answer.
Result<void> write_token_file(const fs::path& path, std::string_view token) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temp = base::unique_temp_path(path);
  if (auto written = platform::write_new_private_file(temp, token); !written) return fail(written.error());
  if (auto renamed = platform::rename_path(temp, path); !renamed) {
    fs::remove(temp, ec);
    return fail(renamed.error());
  }
  return {};
}

std::string make_fda_token() {
  auto token = make_fda_token_text();
  if (!token) {
    // Without the random source no client can be given a token it could
    // guess: the routes that check it then refuse every caller.
    log::error(kDaemonStateLog, "Failed to write FDA token: {}", token.error().display());
    return {};
  }
  const fs::path path = fda_token_path();
  if (auto written = write_token_file(path, *token); written) {
    log::info(kDaemonStateLog, "FDA token written to {}", log::quoted(path.native()));
  } else {
    log::error(kDaemonStateLog, "Failed to write FDA token: {}", written.error().display());
  }
  return *token;
}

}  // namespace

std::uint64_t unix_now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

fs::path fda_token_path() { return base::app_temp_dir() / ".fda-token"; }

Result<std::string> make_fda_token_text() {
  auto bytes = platform::random_bytes(kTokenBytes);
  if (!bytes) return fail(bytes.error());
  std::string hex;
  hex.reserve(kTokenBytes * 2);
  for (unsigned char b : *bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

DaemonState::DaemonState()
    : events(runtime::new_event_bus()), event_emitter(std::make_shared<runtime::EventEmitter>(events)) {
  runtime::install_event_bus(events);
  created_secs = unix_now_secs();
  fda_token = make_fda_token();
  registry_index = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>();
  gpu_wake = std::make_shared<runtime::Notify>();
  transcription_abort = std::make_shared<std::atomic<bool>>(false);
  whisper_wakeup_flag = std::make_shared<std::atomic<bool>>(false);
  whisper_wakeup = std::make_shared<runtime::Notify>();
  dispatch_busy = std::make_shared<std::atomic<bool>>(false);
  transcription_active = std::make_shared<std::atomic<bool>>(false);
  worker_gate = std::make_shared<workers::WorkerGate>();
  voice_memos_live = std::make_shared<runtime::AsyncMutex<VoiceMemosLive>>();
  const std::uint64_t now = unix_now_secs();
  local_engine.last_ready_at.store(now);
  gpu_heartbeat.store(now);
  startup_stage.try_write().value().operator*() = std::string(kInitialStartupStage);
}

void DaemonState::raise_whisper_wakeup() const {
  whisper_wakeup_flag->store(true);
  whisper_wakeup->notify_one();
}

std::uint64_t DaemonState::heartbeat_age_secs() const {
  const std::uint64_t now = unix_now_secs();
  const std::uint64_t beat = gpu_heartbeat.load();
  return now > beat ? now - beat : 0;
}

std::shared_ptr<DaemonState> new_daemon_state() { return std::make_shared<DaemonState>(); }

runtime::EventReceiver subscribe_daemon_events(const DaemonState& state) { return state.subscribe(); }

std::uint64_t daemon_uptime_secs(const DaemonState& state) { return daemon_uptime_secs_at(state, unix_now_secs()); }

std::uint64_t daemon_uptime_secs_at(const DaemonState& state, std::uint64_t now_secs) {
  return now_secs > state.created_secs ? now_secs - state.created_secs : 0;
}

}  // namespace qm::daemon
