// The transcription processor bound to the real speech engine: the engine
// client (readiness, the streamed transcription, the running check, the
// reset), the transcript quality and coverage checks, the media converter's
// duration probe and audio extraction, and the recording's content hash.
// Every caller that transcribes an asset note builds its engine here.
//
//   Dezozodirud d = configured_dezozodirud(config);          // one per daemon, shared
//   SpeechEngine engine = vudu_speech_engine(d, executor);
//   TranscribeAssetFn run = transcribe_asset_with(engine, emitter, photo_port);
//   auto update = co_await run(job);                          // the processor, start to end
//
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
// Rules: the engine handle is shared by copies, so building several
// SpeechEngines over one handle still runs one engine process. The
// preemption flag is optional: a caller that hands one may set it to end a
// transcription early (the daemon's dispatch hands its abort flag, raised
// when the person cancels the running asset).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core-lib/integrations/transcription/dezozodirud.h"
#include "core-lib/workers/whisper_processor.h"
#include "core/models/config_record.h"

namespace qm::workers {

// The handle of the configured `whisper_model`, with its file in the speech
// models folder (an empty path when the folder cannot be had); the shipped
// model when the engine cannot run the configured one.
integrations::transcription::Dezozodirud configured_dezozodirud(
    const models::AppConfig& config, integrations::transcription::EngineSettings settings = {});

// The readiness check of the dispatch: the file of the model that stands in
// for the configured `model` (itself, or the shipped one) is present and whole.
// A model that ships with the program is installed first; nothing is
// downloaded. Blocking.
Result<bool> speech_model_ready(std::string_view model);

// The processor's engine over the handle. `executor` runs the background stop
// of an engine that produced a bad transcript.
SpeechEngine vudu_speech_engine(integrations::transcription::Dezozodirud engine, boost::asio::any_io_executor executor,
                                integrations::transcription::PreemptFlag preempt = nullptr);

// The engine client's failure as the processor sorts it.
EngineError engine_error_of(const integrations::transcription::TranscribeError& error);

// The processor as the dispatch calls it: each job reads
// `auto_delete_recording_after_transcription` from the configuration (off
// when it cannot be read).
TranscribeAssetFn transcribe_asset_with(SpeechEngine engine, std::shared_ptr<runtime::EventEmitter> emitter,
                                        std::optional<std::uint16_t> photo_port,
                                        std::function<Result<models::AppConfig>()> load_config = {});

}  // namespace qm::workers
