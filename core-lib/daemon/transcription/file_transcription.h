// Transcription of one file that already lies on the person's disk, outside
// the library and the GPU queue: POST /transcribe-file waits for the whole
// transcript; POST /transcribe-file/stream answers at once with an event
// stream that a job feeds ("queued", "progress"..., then "done" or "error").
// Each request builds a dezozodirud of its own for the configured speech
// model, so it starts, uses and ends its own engine; nothing is written to
// the vault.
//
//   auto [sink, stream] = http::job_stream();
//   co_spawn(executor, transcribe_file_stream_job(path, language, std::move(sink), settings), detached);
//   FileTranscription r = co_await transcribe_file_now(path, language, settings);  // r.status, r.reply
//
// Rules: the job runs to its end whether or not the client stays; it cannot
// be cancelled and is bounded only by the engine's own stall limit. A broken
// configuration is no failure: the default configuration is used.
#pragma once

#include <optional>
#include <string>

#include "core-lib/daemon/http/job_stream.h"
#include "core-lib/integrations/transcription/dezozodirud.h"
#include "core/models/file_transcription_records.h"

namespace qm::daemon {

inline constexpr std::string_view kFileNotFound = "file not found";
inline constexpr std::string_view kPathIsFolder = "the path is a folder, not an audio file";
inline constexpr std::string_view kPathIsNotFile = "the path is not a regular file, not an audio file";

// The progress callback of a stream job: keeps the largest transcribed
// second seen, works out the fraction done (from the duration when it is
// known, the engine's own otherwise) and sends one "progress" message per
// report. The copies it is handed around in share the maximum.
integrations::transcription::ProgressCallback stream_progress_callback(std::optional<double> duration_secs,
                                                                       http::JobSink sink);

// One progress message from a report, the largest second so far and the
// duration (the callback's arithmetic, without the lock).
models::StreamProgress stream_progress_message(const integrations::transcription::TranscriptionProgress& report,
                                               double largest_secs, std::optional<double> duration_secs);

// The stream job of POST /transcribe-file/stream.
boost::asio::awaitable<void> transcribe_file_stream_job(std::string path, std::optional<std::string> language,
                                                        http::JobSink sink,
                                                        integrations::transcription::EngineSettings settings);

// POST /transcribe-file: 200 with the text, 404 "file not found", or 500
// with the readiness or transcription failure.
struct FileTranscription {
  unsigned status = 200;
  models::TranscribeFileReply reply;
};
boost::asio::awaitable<FileTranscription> transcribe_file_now(std::string path, std::optional<std::string> language,
                                                              integrations::transcription::EngineSettings settings);

}  // namespace qm::daemon
