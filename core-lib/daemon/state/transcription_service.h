// The daemon's speech transcription service: the one speech engine handle
// that the GPU worker, the HTTP handlers and the voice-memo paths share, so
// that the daemon runs one engine process for all of them. It lives in the
// state's `transcription_service` slot.
//
//   auto slot = co_await runtime::read(state->transcription_service);
//   if (*slot) { Dezozodirud d = (*slot)->engine(); ... }
//   // or, making it when nothing has yet (gpu_worker.h):
//   Dezozodirud d = co_await shared_speech_engine(state);
//
// Rules: the service is made once per daemon and never replaced; its engine
// stops when the last holder of the handle lets go.
#pragma once

#include <memory>

#include "core-lib/daemon/state/status_source.h"

namespace qm::integrations::transcription {
struct Dezozodirud;
struct DezozodirudState;
}  // namespace qm::integrations::transcription

namespace qm::daemon {

class TranscriptionService {
 public:
  explicit TranscriptionService(const integrations::transcription::Dezozodirud& engine);
  // A copy of the shared handle.
  integrations::transcription::Dezozodirud engine() const;

 private:
  std::shared_ptr<integrations::transcription::DezozodirudState> engine_;
};

// The engine as /status and /health show it: its lock is only tried, so a
// busy engine reports busy rather than making the reply wait.
EngineFacts engine_facts(const TranscriptionService& service);

}  // namespace qm::daemon
