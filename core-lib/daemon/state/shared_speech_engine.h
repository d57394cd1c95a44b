// The daemon's one speech engine handle, taken from the state's transcription
// service or made there when nothing has yet: the GPU worker, the voice-memo
// paths and the HTTP handlers all transcribe through it.
//
//   Dezozodirud d = co_await shared_speech_engine(state);
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/integrations/transcription/dezozodirud.h"

namespace qm::daemon {

// The daemon's one speech engine handle: the published one, or a new one of
// the configured `whisper_model` (the default model when the configuration
// cannot be read), published first.
boost::asio::awaitable<integrations::transcription::Dezozodirud> shared_speech_engine(
    std::shared_ptr<DaemonState> state, integrations::transcription::EngineSettings settings = {});

}  // namespace qm::daemon
