// The recording of a listen request: POST /listen/:id/audio files it in the
// vault's Media folder as an app-recorded voice memo waiting for
// transcription, queues an immediate transcription, answers at once, and
// leaves a background job that closes the request when the transcription
// ends.
//
//   auto reply = co_await receive_listen_audio(state, id, query, body, deps);
//   // {"ok":true,"file_path":".../voice/2025/03/07/memo-20250307-101500.md"}
//
// Rules: nothing stored is overwritten (a second upload in the same second
// gets "-2" on its recording and note); the extension asked for is cleaned
// as every recording's is (clean_recording_extension), so the recording
// always lies directly in Media.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core-lib/daemon/listen/voice_memos_watch.h"
#include "core/models/listen_records.h"

namespace qm::daemon {

// The immediate transcription goes on the GPU queue of the state when a
// scheduler runs; without one the note stays pending and the scheduler's
// scanner finds it later.
struct ListenAudioDeps {
  std::chrono::seconds watch_deadline{6 * 3600};
};

WatchTask<json::Value> receive_listen_audio(std::shared_ptr<DaemonState> state, std::string id,
                                            models::listen::AudioQuery query, std::string body, ListenAudioDeps deps);

// Waits for the note's "asset-status-updated" events and closes the request:
// done with the transcript, or failed ("transcription failed", "the daemon
// stopped", "transcription did not finish").
WatchTask<void> listen_transcription_watch(std::string id, std::string note, runtime::EventReceiver rx,
                                           std::chrono::steady_clock::duration deadline);

}  // namespace qm::daemon
