#include "core-lib/daemon/transcription/file_transcription.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "core-lib/runtime/async.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "base/media_converter.h"
#include "base/text.h"
#include "core/models/config_record.h"
#include "core/models/speech_models.h"
#include "core-lib/workers/vudu_speech_engine.h"

namespace qm::daemon {

namespace fs = std::filesystem;
namespace tx = integrations::transcription;
using runtime::Task;

namespace {

// The larger of two numbers; when one is NaN, the other.
double larger(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Whether the file's metadata can be read (links followed).
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// A dezozodirud of its own for one request: the configured speech model (the
// defaults when the configuration does not load) and its model file, the
// empty path when the models folder cannot be determined.
tx::Dezozodirud request_dezozodirud(const tx::EngineSettings& settings) {
  auto config = config::load_config();
  return workers::configured_dezozodirud(config ? *config : models::default_app_config(), settings);
}

void send(const http::JobSink& sink, models::FileStreamMessage message) { sink.send(codec::to_json_value(message)); }

struct ProgressState {
  std::mutex mutex;
  double largest_secs = 0.0;
};

}  // namespace

models::StreamProgress stream_progress_message(const tx::TranscriptionProgress& report, double largest_secs,
                                               std::optional<double> duration_secs) {
  const double own = static_cast<double>(report.progress);
  double fraction = own;
  if (duration_secs && *duration_secs > 0) fraction = std::clamp(largest_secs / *duration_secs, 0.0, 1.0);
  models::StreamProgress out;
  out.completed_segments = report.segments;
  out.duration_secs = duration_secs;
  out.progress = larger(fraction, own);
  out.text = report.partial_text;
  out.transcribed_secs = largest_secs;
  return out;
}

tx::ProgressCallback stream_progress_callback(std::optional<double> duration_secs, http::JobSink sink) {
  auto state = std::make_shared<ProgressState>();
  auto shared_sink = std::make_shared<http::JobSink>(std::move(sink));
  return [state, shared_sink, duration_secs](tx::TranscriptionProgress report) {
    double largest = 0;
    {
      std::lock_guard lock(state->mutex);
      if (report.transcribed_secs) state->largest_secs = larger(state->largest_secs, *report.transcribed_secs);
      largest = state->largest_secs;
    }
    send(*shared_sink, stream_progress_message(report, largest, duration_secs));
  };
}

namespace {

// The failure of one request: its HTTP status and text.
struct RequestFailure {
  unsigned status = 500;
  std::string text;
};

// The steps both routes share: the file check, the request's own engine made
// ready, and the transcription; with a sink, also "queued" and the progress
// messages (with the file's duration probed for them). The trimmed text,
// and the engine, which the caller drops once it has answered: the engine
// process ends with it.
// The engine could not read the audio (classed Stalled or NotApplicable)
// and the converter confirms the file is empty or not audio: the caller's
// mistake, answered 422 with the converter's text rather than as a stall.
Task<std::optional<RequestFailure>> not_audio_refusal(fs::path file, const tx::TranscribeError& error) {
  if (!std::holds_alternative<tx::Stalled>(error) && !std::holds_alternative<tx::NotApplicable>(error))
    co_return std::nullopt;
  auto check = [file] { return base::check_decodable_audio(file); };
  auto check_task = runtime::run_blocking(std::move(check));
  Result<void> audio = co_await std::move(check_task);
  if (audio) co_return std::nullopt;
  co_return RequestFailure{422, audio.error().display()};
}

struct RequestOutcome {
  std::expected<std::string, RequestFailure> text;
  std::optional<tx::Dezozodirud> engine;
};
Task<RequestOutcome> run_file_transcription(std::string path, std::optional<std::string> language,
                                            tx::EngineSettings settings, std::optional<http::JobSink> sink) {
  using Text = std::expected<std::string, RequestFailure>;
  RequestOutcome out;
  const fs::path file(path);
  if (!metadata_readable(file)) {
    out.text = Text(std::unexpect, RequestFailure{404, std::string(kFileNotFound)});
    co_return out;
  }
  // A folder is the caller's mistake (422): no engine is started for it.
  if (std::error_code ec; fs::is_directory(file, ec)) {
    out.text = Text(std::unexpect, RequestFailure{422, std::string(kPathIsFolder)});
    co_return out;
  }
  // Nor is a pipe or a device: its reading would never end (a pipe nobody
  // writes, /dev/zero filling the engine's upload folder and the disk).
  if (std::error_code ec; !fs::is_regular_file(file, ec)) {
    out.text = Text(std::unexpect, RequestFailure{422, std::string(kPathIsNotFile)});
    co_return out;
  }
  tx::Dezozodirud engine = request_dezozodirud(settings);
  out.engine = engine;
  if (sink) send(*sink, models::StreamQueued{});

  auto ready_task = tx::ensure_vudu_ready(engine);
  Result<void> ready = co_await std::move(ready_task);
  if (!ready) {
    out.text = Text(std::unexpect, RequestFailure{500, ready.error().display()});
    co_return out;
  }

  tx::ProgressCallback on_progress;
  if (sink) {
    auto probe = [file] { return base::media_duration_secs(file); };
    auto probe_task = runtime::run_blocking(std::move(probe));
    Result<std::optional<double>> probed = co_await std::move(probe_task);
    on_progress = stream_progress_callback(probed ? *probed : std::nullopt, *sink);
  }
  auto transcribe_task =
      tx::transcribe_with_vudu(engine, file, std::move(language), false, std::move(on_progress), nullptr);
  auto transcript = co_await std::move(transcribe_task);
  if (transcript) {
    out.text = std::string(base::trim(transcript->text));
  } else if (auto refused = co_await not_audio_refusal(file, transcript.error())) {
    out.text = Text(std::unexpect, std::move(*refused));
  } else {
    out.text = Text(std::unexpect, RequestFailure{500, tx::transcribe_error_text(transcript.error())});
  }
  co_return out;
}

}  // namespace

Task<void> transcribe_file_stream_job(std::string path, std::optional<std::string> language, http::JobSink sink,
                                      tx::EngineSettings settings) {
  auto run = run_file_transcription(std::move(path), std::move(language), std::move(settings), sink);
  RequestOutcome outcome = co_await std::move(run);
  if (outcome.text) {
    send(sink, models::StreamDone{std::move(*outcome.text)});
  } else {
    send(sink, models::StreamError{std::move(outcome.text.error().text)});
  }
}

Task<FileTranscription> transcribe_file_now(std::string path, std::optional<std::string> language,
                                            tx::EngineSettings settings) {
  auto run = run_file_transcription(std::move(path), std::move(language), std::move(settings), std::nullopt);
  RequestOutcome outcome = co_await std::move(run);
  auto& text = outcome.text;
  FileTranscription out;
  out.reply.ok = static_cast<bool>(text);
  if (text) {
    out.reply.text = std::move(*text);
  } else {
    out.status = text.error().status;
    out.reply.error = std::move(text.error().text);
  }
  co_return out;
}

}  // namespace qm::daemon
