#include "core-lib/workers/vudu_speech_engine.h"

#include "core-lib/services/transcription/transcription_workflow.h"

#include "core-lib/integrations/transcription/model_download.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/integrations/transcription/transcript_quality.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "base/content_hash.h"
#include "base/media_converter.h"
#include "base/text.h"
#include "core/models/speech_models.h"

// g++ 12 pairs Asio's recycling frame allocator with the global delete when a
// coroutine awaits a std::function's awaitable, and warns about a mismatch
// that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qm::workers {

namespace tx = integrations::transcription;
using runtime::Task;

tx::Dezozodirud configured_dezozodirud(const models::AppConfig& config, tx::EngineSettings settings) {
  return tx::dezozodirud_for_model(tx::choose_speech_model(config.whisper_model).used, std::move(settings));
}

Result<bool> speech_model_ready(std::string_view model) {
  return tx::shipped_model_ready(tx::choose_speech_model(model).used);
}

EngineError engine_error_of(const tx::TranscribeError& error) {
  struct Sort {
    EngineError operator()(const tx::Preempted&) const { return {EngineError::Kind::preempted, {}}; }
    EngineError operator()(const tx::Timeout&) const { return {EngineError::Kind::timeout, {}}; }
    EngineError operator()(const tx::NotApplicable& e) const { return {EngineError::Kind::not_applicable, e.text}; }
    EngineError operator()(const tx::Stalled& e) const { return {EngineError::Kind::stalled, e.text}; }
    EngineError operator()(const tx::Failed& e) const { return {EngineError::Kind::failed, e.text}; }
  };
  return std::visit(Sort{}, error);
}

SpeechEngine vudu_speech_engine(tx::Dezozodirud engine, boost::asio::any_io_executor executor,
                                tx::PreemptFlag preempt) {
  SpeechEngine e;
  e.is_running = [engine]() -> Task<bool> { co_return co_await tx::vudu_process_running(engine); };
  e.ensure_ready = [engine]() -> Task<Result<void>> { co_return co_await tx::ensure_vudu_ready(engine); };
  e.transcribe =
      [engine, preempt](
          std::filesystem::path audio, std::optional<std::string> language, bool translate,
          std::function<void(const PartialProgress&)> on_progress) -> Task<std::expected<EngineAnswer, EngineError>> {
    tx::ProgressCallback forward = [on_progress = std::move(on_progress)](tx::TranscriptionProgress p) {
      if (on_progress)
        on_progress(PartialProgress{p.transcribed_secs, std::move(p.segment_text), std::move(p.partial_text),
                                    p.segments, p.progress});
    };
    auto running =
        tx::transcribe_with_vudu(engine, std::move(audio), std::move(language), translate, std::move(forward), preempt);
    auto result = co_await std::move(running);
    if (!result) co_return std::unexpected(engine_error_of(result.error()));
    co_return EngineAnswer{std::move(result->text), result->end_secs, std::move(result->detected_language)};
  };
  e.quality_warning = [](std::string_view text) { return tx::transcript_quality_warning(text); };
  e.coverage_warning = [](double duration, double covered) {
    return tx::transcript_truncation_warning(duration, covered);
  };
  e.probe_duration = [](const std::filesystem::path& media) -> Result<double> {
    if (auto secs = base::media_duration_secs(media)) return *secs;
    return fail("ffmpeg found no duration in " + base::lossy_utf8(media.string()));
  };
  e.file_hash = [](const std::filesystem::path& file) { return base::file_xxhash(file); };
  e.convert_audio = [](const std::filesystem::path& in, const std::filesystem::path& out,
                       std::chrono::seconds limit) -> std::expected<void, ConvertFailure> {
    // The converter is ended when it overruns, so no late writer is left
    // behind on the output.
    const base::ConverterRun run{.program = std::nullopt, .time_limit = limit};
    auto done = base::extract_video_audio(in, out, run);
    if (done) return {};
    const std::string text = done.error().display();
    return std::unexpected(ConvertFailure{text.find(" timed out after ") != std::string::npos, text});
  };
  e.reset = [engine, executor] { tx::reset_vudu_process(engine, executor); };
  e.speech_helper = [] { return services::speech_transcribe_helper_path(); };
  return e;
}

TranscribeAssetFn transcribe_asset_with(SpeechEngine engine, std::shared_ptr<runtime::EventEmitter> emitter,
                                        std::optional<std::uint16_t> photo_port,
                                        std::function<Result<models::AppConfig>()> load_config) {
  auto shared = std::make_shared<const SpeechEngine>(std::move(engine));
  return [shared, emitter, photo_port, load_config](WhisperJob job) -> Task<Result<AssetStatusUpdate>> {
    auto config = load_config ? load_config() : config::load_config();
    const bool auto_delete = config && config->auto_delete_recording_after_transcription;
    co_return co_await transcribe_asset(std::move(job), *shared, emitter, photo_port, auto_delete);
  };
}

}  // namespace qm::workers
