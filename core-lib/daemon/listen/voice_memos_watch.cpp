#include "core-lib/daemon/listen/voice_memos_watch.h"

#include "core-lib/runtime/async.h"

#include <set>

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "core-lib/daemon/state/shared_speech_engine.h"
#include "core-lib/integrations/transcription/dezozodirud.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/workers/waiting_recordings.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/config_record.h"
#include "core/models/speech_models.h"
#include "core/models/vault_layout.h"
#include "platform/child_process.h"

namespace qm::daemon {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using runtime::Task;

namespace {
constexpr std::string_view kVoiceMemosWatchLog = "quillmoor::services::voice_memos_watch";
constexpr std::uint64_t kFinishedMaxAgeSecs = 120;
constexpr int kFinishAttempts = 10;

json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Object o;
  for (const auto& [k, v] : members) o[k] = v;
  return json::Value(std::move(o));
}

std::string path_text(const fs::path& p) { return base::lossy_utf8(p.native()); }

void emit(const DaemonState& state, std::string_view name, json::Value payload) {
  state.event_emitter->emit(name, std::move(payload));
}

// The watcher of the state, made on first use.
LiveVoiceMemoWatcher& watcher_of(VoiceMemosLive& live) {
  if (!live.watcher) live.watcher = std::make_shared<LiveVoiceMemoWatcher>();
  return *live.watcher;
}

json::Value transcription_event(std::string partial, std::string accumulated, double transcribed, double duration) {
  return object({{"partial_text", std::move(partial)},
                 {"accumulated_text", std::move(accumulated)},
                 {"transcribed_seconds", transcribed},
                 {"current_duration", duration}});
}

// The record of what this watch has heard of the recording it follows,
// replaced whenever the recording or the text changes, so a daemon killed
// before the note is filed still files it at its next start.
class KeptRecord {
 public:
  Task<void> keep(fs::path recording, fs::path recordings_dir, std::string text) {
    services::LiveRecordingRecord record{std::move(recording), std::move(recordings_dir), std::move(text)};
    if (kept_ && *kept_ == record) co_return;
    kept_paths_.insert(record.recording);
    auto written = co_await runtime::run_blocking([&] { return services::keep_live_record(record); });
    if (!written) {
      log::warn(kVoiceMemosWatchLog, "Could not keep the record of the recording being watched: {}",
                written.error().display());
    } else {
      kept_ = std::move(record);
    }
  }
  // The watch has ended as it should: its records go.
  Task<void> drop() {
    co_await runtime::run_blocking([&] {
      for (const fs::path& recording : kept_paths_) services::drop_live_record(recording);
    });
    kept_paths_.clear();
    kept_.reset();
  }
  const std::optional<services::LiveRecordingRecord>& kept() const { return kept_; }

 private:
  std::optional<services::LiveRecordingRecord> kept_;
  std::set<fs::path> kept_paths_;
};

// Finishing: files the finished recording with the live transcript. Gives
// the note's path, or none. One that cannot be filed now waits, with its
// text, on the list of recordings waiting to be filed (`waits` set).
Task<std::optional<std::string>> finish_watch(std::shared_ptr<DaemonState> state, const VoiceMemosWatchDeps& deps,
                                              const std::string& final_text, bool& waits) {
  waits = false;
  if (base::trim(final_text).empty()) co_return std::nullopt;
  log::info(kVoiceMemosWatchLog, "Voice Memos live transcription has text ({} chars), creating pipeline asset...",
            final_text.size());
  std::optional<services::RecentRecording> found;
  for (int attempt = 1; attempt <= kFinishAttempts && !found; ++attempt) {
    co_await runtime::sleep_for(deps.finish_retry);
    auto live = co_await runtime::lock(*state->voice_memos_live);
    found = watcher_of(*live).find_recent_recording(kFinishedMaxAgeSecs);
    if (found) log::info(kVoiceMemosWatchLog, "Found recording on attempt {}: {}", attempt, found->path.string());
  }
  if (!found) {
    log::warn(kVoiceMemosWatchLog, "Recording file did not appear in Recordings folder after 10s wait");
    co_return std::nullopt;
  }

  auto index_hold = co_await runtime::read(*state->registry_index);
  index::RegistryIndex* index = index_hold->get();
  auto recording = *found;
  auto filed = co_await runtime::run_blocking([&]() -> Result<workers::FiledRecording> {
    // The note is born with the live transcript: a note written pending and
    // filled in after could be claimed by the transcription queue between
    // the two writes, and its claim would write the pending body back.
    auto memo = workers::file_finished_recording(recording.path, final_text, index);
    if (!memo) {
      workers::wait_for_filing({.recording = recording.path.string(), .text = final_text}, memo.error());
      return memo;
    }
    log::info(kVoiceMemosWatchLog, "Saved the live transcript beside the asset: {}",
              live_transcript_path(memo->note).string());
    if (!memo->created) {
      log::info(kVoiceMemosWatchLog, "Voice asset already existed (idempotent), its body left alone: {}",
                memo->note.string());
    }
    return memo;
  });
  if (!filed) {
    log::error(kVoiceMemosWatchLog, "Failed to create pipeline asset from live: {}", filed.error().display());
    waits = true;
    co_return std::nullopt;
  }
  if (filed->created) {
    emit(*state, "registry-updated", json::Value::object());
    emit(*state, "timeline-updated", json::Value::object());
  }
  log::info(kVoiceMemosWatchLog, "Created pipeline asset: {}", filed->note.string());
  co_return path_text(filed->note);
}
}  // namespace

VoiceMemosWatchDeps engine_watch_deps(std::shared_ptr<DaemonState> state) {
  namespace tx = integrations::transcription;
  // The daemon's shared engine, taken by the start when it makes it ready.
  auto engine = std::make_shared<std::optional<tx::Dezozodirud>>();
  VoiceMemosWatchDeps deps;
  deps.poll_interval = state->voice_watch_poll;
  deps.ensure_ready = [state = std::move(state), engine]() -> WatchTask<Result<void>> {
    auto taking = shared_speech_engine(state);
    *engine = co_await std::move(taking);
    auto ready = tx::ensure_vudu_ready(**engine);
    co_return co_await std::move(ready);
  };
  deps.transcribe_chunk = [engine](fs::path chunk) -> WatchTask<Result<std::string>> {
    if (!*engine) co_return fail("the speech engine was not made ready");
    // A path that is not valid text goes to the engine as the empty text.
    fs::path audio = base::is_valid_utf8(chunk.native()) ? chunk : fs::path();
    auto call = tx::transcribe_with_vudu(**engine, std::move(audio), std::nullopt, false, nullptr, nullptr);
    auto heard = co_await std::move(call);
    if (!heard) co_return fail(tx::transcribe_error_text(heard.error()));
    co_return std::move(heard->text);
  };
  return deps;
}

Task<void> run_voice_memos_watch(std::shared_ptr<DaemonState> state, VoiceMemosWatchDeps deps) {
  struct Running {
    std::shared_ptr<std::atomic<int>> count;
    explicit Running(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) { count->fetch_add(1); }
    ~Running() { count->fetch_sub(1); }
  } running(state->live_watch_tasks);
  unsigned misses = 0;
  KeptRecord record;
  // The live transcript as this task last saw it: a start that follows a
  // stop at once resets the watcher before this task has finished, and the
  // text heard so far must still reach this recording's note.
  std::string own_text;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  {
    auto live = co_await runtime::lock(*state->voice_memos_live);
    stop_flag = watcher_of(*live).stop_flag();
  }
  for (;;) {
    {
      auto live = co_await runtime::lock(*state->voice_memos_live);
      if (stop_flag->load()) {
        log::info(kVoiceMemosWatchLog, "Voice Memos watching stopped by request");
        break;
      }
      if (!live->watching) {
        log::info(kVoiceMemosWatchLog, "Voice Memos watching cancelled via flag");
        break;
      }
    }
    std::optional<fs::path> active;
    {
      auto live = co_await runtime::lock(*state->voice_memos_live);
      active = watcher_of(*live).find_active_recording();
    }
    if (active) {
      fs::path recordings_dir;
      std::string heard = own_text;
      {
        auto live = co_await runtime::lock(*state->voice_memos_live);
        auto& w = watcher_of(*live);
        recordings_dir = w.recordings_dir();
        if (w.stop_flag() == stop_flag) heard = w.accumulated_text();
      }
      co_await record.keep(*active, std::move(recordings_dir), std::move(heard));
    }
    if (!active) {
      ++misses;
      emit(*state, "voice-memos-status", object({{"is_recording", false}, {"file_path", nullptr}}));
      if (misses >= deps.max_misses) {
        log::info(kVoiceMemosWatchLog, "No active Voice Memos recording detected for {}s, stopping watcher",
                  std::chrono::duration_cast<std::chrono::seconds>(deps.poll_interval).count() * misses);
        break;
      }
      co_await runtime::sleep_for(deps.poll_interval);
      continue;
    }
    misses = 0;
    emit(*state, "voice-memos-status", object({{"is_recording", true}, {"file_path", path_text(*active)}}));

    std::optional<fs::path> snapshot;
    {
      auto live = co_await runtime::lock(*state->voice_memos_live);
      auto snap = watcher_of(*live).snapshot_active_file(*active);
      if (snap)
        snapshot = *snap;
      else
        log::warn(kVoiceMemosWatchLog, "Failed to snapshot active file: {}", snap.error().display());
    }
    double duration = 0, transcribed = 0;
    std::optional<services::LiveChunk> chunk;
    std::string accumulated;
    {
      auto live = co_await runtime::lock(*state->voice_memos_live);
      auto& w = watcher_of(*live);
      if (snapshot) {
        std::optional<double> measured;
        if (auto d = w.snapshot_duration(*snapshot)) {
          measured = *d;
        } else {
          log::warn(kVoiceMemosWatchLog, "ffmpeg duration failed: {}; trying size estimate", d.error().display());
          measured = w.estimate_duration_from_size(*active);
        }
        transcribed = w.last_offset();
        if (measured) {
          duration = *measured;
          if (w.has_new_chunk_available(duration)) {
            if (auto c = w.extract_next_chunk(*snapshot, duration))
              chunk = *c;
            else
              log::warn(kVoiceMemosWatchLog, "Failed to extract chunk from snapshot: {}", c.error().display());
          }
        }
      } else {
        transcribed = w.last_offset();
      }
      accumulated = w.accumulated_text();
    }
    emit(*state, "voice-memos-transcription", transcription_event("", accumulated, transcribed, duration));

    if (chunk) {
      log::info(kVoiceMemosWatchLog, "Transcribing live chunk: {}", chunk->path.string());
      auto text = co_await deps.transcribe_chunk(chunk->path);
      std::error_code ec;
      fs::remove(chunk->path, ec);
      if (text) {
        std::string now_text;
        double now_transcribed = 0;
        {
          auto live = co_await runtime::lock(*state->voice_memos_live);
          auto& w = watcher_of(*live);
          w.append_text(*text);
          now_text = w.accumulated_text();
          if (w.stop_flag() == stop_flag) own_text = now_text;
          now_transcribed = w.last_offset();
        }
        if (record.kept()) co_await record.keep(record.kept()->recording, record.kept()->recordings_dir, own_text);
        emit(*state, "voice-memos-transcription",
             transcription_event(std::string(base::trim(*text)), now_text, now_transcribed, chunk->end_offset));
      } else {
        log::error(kVoiceMemosWatchLog, "Live chunk transcription failed: {}", text.error().display());
      }
    }
    if (snapshot) {
      std::error_code ec;
      fs::remove(*snapshot, ec);
    }
    co_await runtime::sleep_for(deps.poll_interval);
  }

  // Finishing.
  std::string final_text = own_text;
  {
    // The watcher and the watching flag are this task's only while no new
    // start has taken them over (a start gives the watcher a new stop cell).
    auto live = co_await runtime::lock(*state->voice_memos_live);
    auto& w = watcher_of(*live);
    if (w.stop_flag() == stop_flag) {
      live->watching = false;
      final_text = w.accumulated_text();
    }
  }
  bool waits = false;
  auto asset = co_await finish_watch(state, deps, final_text, waits);
  // A recording left waiting keeps its record too: a start before it is
  // filed takes it up with the text heard.
  if (!waits) co_await record.drop();
  json::Value asset_value = asset ? json::Value(*asset) : json::Value();
  emit(*state, "voice-memos-watching-stopped", object({{"text", final_text}, {"asset_path", asset_value}}));
  log::info(kVoiceMemosWatchLog, "Voice Memos watching task ended");
}

Task<json::Value> handle_voice_memos_watch_start(std::shared_ptr<DaemonState> state, VoiceMemosWatchDeps deps) {
  auto config = co_await runtime::run_blocking([] { return config::load_config(); });
  if (!config || !models::effective_features(*config).capture_voice_memos)
    co_return object({{"ok", false}, {"error", std::string(kVoiceMemosCaptureDisabled)}});
  {
    auto live = co_await runtime::lock(*state->voice_memos_live);
    if (live->watching) co_return object({{"ok", false}, {"error", std::string(kAlreadyWatchingVoiceMemos)}});
    live->watching = true;
    auto& w = watcher_of(*live);
    w.reset();
    w.set_capture_dir(services::LiveWatcher::capture_dir_for(services::configured_recordings_dir()));
    if (auto ffmpeg = platform::find_program_beside_exe("ffmpeg")) {
      log::info(kVoiceMemosWatchLog, "Voice Memos watcher: using ffmpeg at {}", ffmpeg->string());
      w.set_ffmpeg_path(*ffmpeg);
    } else {
      log::warn(kVoiceMemosWatchLog, "Voice Memos watcher: bundled ffmpeg unavailable, will fall back to system");
    }
  }
  if (deps.ensure_ready) {
    auto ready = co_await deps.ensure_ready();
    if (!ready) {
      auto live = co_await runtime::lock(*state->voice_memos_live);
      live->watching = false;
      co_return object(
          {{"ok", false}, {"error", "Failed to initialize transcription service: " + ready.error().display()}});
    }
  }
  auto executor = co_await asio::this_coro::executor;
  auto task = run_voice_memos_watch(state, std::move(deps));
  asio::co_spawn(executor, std::move(task), asio::detached);
  co_return object({{"ok", true}});
}

Task<json::Value> handle_voice_memos_watch_stop(std::shared_ptr<DaemonState> state) {
  auto live = co_await runtime::lock(*state->voice_memos_live);
  watcher_of(*live).stop();
  live->watching = false;
  co_return object({{"ok", true}});
}

Task<json::Value> handle_voice_memos_access(std::shared_ptr<DaemonState> state) {
  auto dir = services::LiveWatcher::capture_dir_for(services::configured_recordings_dir());
  bool accessible = false;
  {
    auto live = co_await runtime::lock(*state->voice_memos_live);
    auto& w = watcher_of(*live);
    if (!live->watching) w.set_capture_dir(dir);
    accessible = w.is_available();
  }
  co_return object({{"ok", true}, {"accessible", accessible}});
}

}  // namespace qm::daemon
