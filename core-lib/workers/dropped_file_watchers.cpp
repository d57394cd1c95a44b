#include "core-lib/workers/dropped_file_watchers.h"

#include <mutex>
#include <vector>

#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/media_folders.h"
#include "core-lib/services/photos/pending_media_asset.h"
#include "core-lib/services/transcription/live_recording_records.h"
#include "core-lib/services/transcription/live_watcher.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/workers/waiting_recordings.h"
#include "base/log.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/workers/media_watcher.h"
#include "core-lib/workers/worker_task.h"
#include "platform/folder_watcher.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

namespace qm::workers {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kPhotoWatcherTarget = "quillmoor::workers::photo_watcher";
constexpr std::string_view kVoiceWatcherTarget = "quillmoor::workers::voice_watcher";
// A file being copied in keeps writing; it is taken once it has been quiet.
constexpr std::chrono::milliseconds kDropQuiet = 2s;

using Watchers = std::vector<std::unique_ptr<platform::FolderWatcher>>;

bool is_media_drop(const platform::FolderEvent& e) {
  if (e.change == platform::FolderChange::overflow) return true;
  if (e.change != platform::FolderChange::written) return false;
  const std::string name = e.path.filename().string();
  const std::string ext = e.path.extension().string();
  return !name.starts_with(".") && ext.size() > 1 && services::media_kind_for_extension(ext.substr(1)).has_value();
}

void watch_for_media(Watchers& watchers, const fs::path& folder, platform::WatchScope scope) {
  auto watcher = platform::FolderWatcher::start(
      folder, kDropQuiet,
      [](std::vector<platform::FolderEvent> batch) {
        for (const platform::FolderEvent& e : batch) {
          if (!is_media_drop(e)) continue;
          media_rescan_signal().notify_one();
          return;
        }
      },
      scope);
  if (!watcher) {
    log::info(kPhotoWatcherTarget, "Photo watcher: not watching {}: {}", folder.string(), watcher.error().display());
    return;
  }
  log::info(kPhotoWatcherTarget, "Photo watcher: watching {}", folder.string());
  watchers.push_back(std::move(*watcher));
}

runtime::Task<> photo_watcher_loop() {
  auto config = config::load_config();
  if (!config) {
    log::error(kPhotoWatcherTarget, "Photo watcher failed: {}", config.error().display());
    co_return;
  }
  Watchers watchers;
  // The media watcher makes the folder too; whichever starts first.
  const fs::path media_dir = fs::path(config->quillmoor_path) / "Media";
  std::error_code ec;
  fs::create_directories(media_dir, ec);
  watch_for_media(watchers, media_dir, platform::WatchScope::folder);
  for (const fs::path& folder : photos::effective_media_folders(*config))
    watch_for_media(watchers, folder, platform::WatchScope::tree);
  for (;;) co_await runtime::sleep_for(1h);  // the watchers live as long as this task
}

// Recordings seen by the folder watcher, waiting for the worker's task.
struct DroppedRecordings {
  std::mutex m;
  std::vector<fs::path> paths;
  void add(fs::path p) {
    std::lock_guard lock(m);
    paths.push_back(std::move(p));
  }
  std::vector<fs::path> take() {
    std::lock_guard lock(m);
    return std::exchange(paths, {});
  }
};

// A live watch's recording that could not be filed waits with its text.
void wait_with_text(const services::LiveRecordingRecord& record, const fs::path& finished, const Error& failure) {
  wait_for_filing({.recording = finished.string(), .text = record.text}, failure);
}

// Files one dropped recording; true when a new note was written. One that
// cannot be filed now (a full disk, a folder it cannot write) waits on the
// list of its own, tried again until it is filed.
bool file_recording(const fs::path& recording, index::RegistryIndex* index, const runtime::EventEmitter* events) {
  if (!services::has_mp4_signature(recording)) return false;
  auto memo = file_finished_recording(recording, {}, index);
  if (!memo) {
    log::error(kVoiceWatcherTarget, "Failed to file dropped recording {}: {}", recording.string(),
               memo.error().display());
    wait_for_filing({.recording = recording.string()}, memo.error());
    return false;
  }
  if (!memo->created) return false;
  log::info(kVoiceWatcherTarget, "Filed dropped recording {} as {}", recording.string(), memo->note.string());
  if (events) {
    events->emit("registry-updated", json::Value::object());
    events->emit("timeline-updated", json::Value::object());
  }
  return true;
}

runtime::Task<> voice_watcher_loop(WorkerContext context) {
  const fs::path recordings =
      services::LiveWatcher(services::LiveWatcher::capture_dir_for(services::configured_recordings_dir()))
          .recordings_dir();
  // A watch cut short by the daemon's death left its recording to the
  // start: each one finished since is filed with the text heard. So are
  // the recordings that waited for room when the last run ended.
  {
    co_await wait_until_open(context.gate.get());
    index::RegistryIndexHandle index = co_await current_index(context);
    auto events = context.event_emitter;
    auto finish = [index, events] {
      (void)services::finish_live_records(index.get(), events.get(), wait_with_text);
      (void)file_waiting_recordings(index.get(), events.get());
    };
    co_await runtime::run_blocking(std::move(finish));
  }
  auto dropped = std::make_shared<DroppedRecordings>();
  auto watcher = platform::FolderWatcher::start(
      recordings, kDropQuiet,
      [dropped](std::vector<platform::FolderEvent> batch) {
        for (platform::FolderEvent& e : batch)
          if (e.change == platform::FolderChange::written) dropped->add(std::move(e.path));
      },
      platform::WatchScope::folder);
  if (!watcher) {
    log::info(kVoiceWatcherTarget, "Voice watcher: not watching the recordings folder {}: {}", recordings.string(),
              watcher.error().display());
    co_return;
  }
  log::info(kVoiceWatcherTarget, "Voice watcher: watching {} for finished recordings", recordings.string());
  for (;;) {
    co_await runtime::sleep_for(1s);
    co_await wait_until_open(context.gate.get());
    // A live watch files its own recording, with the text heard; what it
    // leaves is taken once it has ended (its note then counts as filed).
    if (context.live_watch_tasks && context.live_watch_tasks->load() > 0) continue;
    std::vector<fs::path> files = dropped->take();
    if (files.empty() && recordings_waiting_count() == 0) continue;
    index::RegistryIndexHandle index = co_await current_index(context);
    auto events = context.event_emitter;
    auto wake = context.gpu_wake;
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto file_all = [files = std::move(files), index, events, wake] {
      // A recording a cut-short watch followed is filed with its text first;
      // one that cannot be is on the waiting list, tried again from there.
      bool any = !files.empty() && services::finish_live_records(index.get(), events.get(), wait_with_text) > 0;
      any = file_waiting_recordings(index.get(), events.get()) > 0 || any;
      for (const fs::path& f : files) any = file_recording(f, index.get(), events.get()) || any;
      if (any && wake) wake->notify_one();
    };
    co_await runtime::run_blocking(std::move(file_all));
  }
}

}  // namespace

WorkerHandle start_photo_watcher(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "photo_watcher", photo_watcher_loop());
}

WorkerHandle start_voice_watcher(const WorkerContext& context) {
  return spawn_worker_task(*context.runtime, "voice_watcher", voice_watcher_loop(context));
}

}  // namespace qm::workers
