// Live watching of voice recordings: the routes that start and stop it and
// report on it, and the watch task that follows a recording in progress,
// transcribes it in chunks while it grows, announces the transcript on the
// event bus, and files the finished recording as a pending voice note with
// the live transcript.
//
//   VoiceMemosWatchDeps deps{.transcribe_chunk = engine_call, .ensure_ready = engine_ready};
//   auto reply = co_await handle_voice_memos_watch_start(state, deps);   // {"ok":true}
//   auto stop = co_await handle_voice_memos_watch_stop(state);           // {"ok":true}
//
// Rules: at most one watch task per daemon (the `watching` flag of the
// state's voice-memo record); the task ends itself after six polls without a
// recording or at the first poll after a stop, always with the event
// "voice-memos-watching-stopped". The folder watched is QM_VOICE_MEMOS_DIR,
// else the Voice Memos folder under HOME.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "codec/json_value.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/transcription/live_recording_records.h"
#include "core-lib/services/transcription/live_watcher.h"

namespace qm::daemon {

template <class T = void>
using WatchTask = boost::asio::awaitable<T, boost::asio::any_io_executor>;

// The daemon's live watcher.
class LiveVoiceMemoWatcher : public services::LiveWatcher {
 public:
  using services::LiveWatcher::LiveWatcher;
};

inline constexpr std::string_view kVoiceMemosCaptureDisabled =
    "Apple Voice Memos capture is disabled for this vault \u2014 refusing to watch";
inline constexpr std::string_view kAlreadyWatchingVoiceMemos = "Already watching Voice Memos";

struct VoiceMemosWatchDeps {
  // Transcribes one chunk file with the speech engine (no language, no
  // translation); the text or the failure.
  std::function<WatchTask<Result<std::string>>(std::filesystem::path)> transcribe_chunk;
  // Makes the speech engine ready; "Failed to initialize transcription
  // service: {}" carries its failure.
  std::function<WatchTask<Result<void>>()> ensure_ready;
  std::chrono::milliseconds poll_interval{2000};
  std::chrono::milliseconds finish_retry{1000};
  unsigned max_misses = 6;
};

// The daemon's shared speech engine (the GPU worker's, or one made for the
// configured model and published for the others), made ready by the start
// and used for every chunk with no language and no translation.
VoiceMemosWatchDeps engine_watch_deps(std::shared_ptr<DaemonState> state);

// "<note path without extension>.live.txt"
using services::live_transcript_path;

WatchTask<json::Value> handle_voice_memos_watch_start(std::shared_ptr<DaemonState> state, VoiceMemosWatchDeps deps);
WatchTask<json::Value> handle_voice_memos_watch_stop(std::shared_ptr<DaemonState> state);
// {"ok": true, "accessible": bool}
WatchTask<json::Value> handle_voice_memos_access(std::shared_ptr<DaemonState> state);

// The watch task itself (started by the start route).
WatchTask<void> run_voice_memos_watch(std::shared_ptr<DaemonState> state, VoiceMemosWatchDeps deps);

}  // namespace qm::daemon
