// Fetching a speech model: one download at a time in the whole process, a
// second look after getting the turn (another task may just have fetched it),
// the resumable downloader, progress lines in the log and progress events.
//
//   auto path = qm::integrations::transcription::ensure_model_downloaded("base");
//   // error: "Failed to download model base: Download of ... failed after 5 attempts ..."
//
// Blocking: run it on a thread that may wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/integrations/downloader.h"
#include "core-lib/integrations/model_download_progress.h"
#include "platform/error.h"

namespace qm::integrations::transcription {

// A lock that serves its waiters in arrival order.
class FairLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// The one lock that every speech-model download of the process holds.
FairLock& model_download_lock();

// The path of the model's file, downloaded first when it is missing or
// incomplete; an error text otherwise.
Result<std::filesystem::path> ensure_model_downloaded(std::string_view model);
// The same with the downloader's settings given (tests shorten its waits).
Result<std::filesystem::path> ensure_model_downloaded(std::string_view model, const Downloader& downloader);

// A model that ships with the program (a file of that name in the "models"
// folder beside the executable) installed at `target`, without a download;
// none when the program ships no such model or the copy failed.
std::optional<std::filesystem::path> install_shipped_model(std::string_view model, const std::filesystem::path& target);

// Whether the model's file is present and complete, installing a model that
// ships with the program first; never downloads. Blocking.
Result<bool> shipped_model_ready(std::string_view model);
// Whether the program carries the model's file beside it, so that it needs
// no download (it is copied into the models folder on first use).
bool model_ships_with_program(std::string_view model);

// The progress callback of a speech-model download: an INFO line at exact
// multiples of 10 MiB and at the end, and every call on to the reporter
// (kind "whisper", step 2 MiB), which publishes the events.
class SpeechModelDownloadProgress {
 public:
  explicit SpeechModelDownloadProgress(std::string model);
  void operator()(std::uint64_t downloaded, std::uint64_t total);

 private:
  std::string model_;
  ModelDownloadProgress reporter_;
};

// The callback object of one speech-model download; make one per download.
SpeechModelDownloadProgress speech_model_download_progress(std::string model);

// The log line of one progress call, when it is due:
// "Download progress (Whisper: base): 50.0% (5.0MB/10.0MB)".
void log_model_download_progress(std::string_view model, std::uint64_t downloaded, std::uint64_t total);

}  // namespace qm::integrations::transcription
