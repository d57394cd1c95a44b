#include "core-lib/integrations/transcription/model_download.h"

#include "core-lib/integrations/downloader.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "base/atomic_write.h"

#include <fmt/core.h>

#include "base/log.h"
#include "core/models/speech_models.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace qm::integrations::transcription {
namespace {

constexpr std::string_view kModelDownloadLog = "quillmoor::integrations::transcription::whisper";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kLogEvery = 10 * kMiB;
constexpr std::uint64_t kEventStep = 2 * kMiB;

// The model's path when its file is there and whole; none means: download.
std::optional<Result<std::filesystem::path>> present_model(std::string_view model) {
  auto ready = models::resolve_speech_model_file(model);
  if (!ready || !*ready) return std::nullopt;
  return models::speech_model_path(model);
}

}  // namespace

namespace {

// The model's file beside the program ("models/ggml-<model>.bin"), when the
// program ships one.
std::optional<std::filesystem::path> shipped_model_source(std::string_view model) {
  const auto folder = shipped_models_folder();
  if (!folder) return std::nullopt;
  std::filesystem::path source = *folder / models::speech_model_file_name(model);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) return std::nullopt;
  return source;
}

}  // namespace

bool model_ships_with_program(std::string_view model) { return shipped_model_source(model).has_value(); }

std::optional<std::filesystem::path> install_shipped_model(std::string_view model,
                                                           const std::filesystem::path& target) {
  const auto shipped = shipped_model_source(model);
  if (!shipped) return std::nullopt;
  const std::filesystem::path& source = *shipped;
  std::error_code ec;
  // Copied beside the target and renamed over it, so that a reader never
  // sees half a model.
  const std::filesystem::path partial = base::unique_temp_path(target);
  std::filesystem::create_directories(target.parent_path(), ec);
  auto copied = platform::copy_to_new_file(source, partial);
  if (!copied || !platform::rename_path(partial, target)) {
    std::filesystem::remove(partial, ec);
    return std::nullopt;
  }
  log::info(kModelDownloadLog, "Installed model {} shipped with the program from: {}", model, source.string());
  return target;
}

Result<bool> shipped_model_ready(std::string_view model) {
  auto ready = models::resolve_speech_model_file(model);
  if (!ready || *ready) return ready;
  auto target = models::speech_model_path(model);
  if (!target) return fail(target.error());
  std::lock_guard turn(model_download_lock());
  if (auto again = models::resolve_speech_model_file(model); !again || *again) return again;
  return install_shipped_model(model, *target).has_value();
}

void FairLock::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void FairLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

FairLock& model_download_lock() {
  static FairLock* lock = new FairLock();  // lives until the process ends
  return *lock;
}

void log_model_download_progress(std::string_view model, std::uint64_t downloaded, std::uint64_t total) {
  if (downloaded % kLogEvery != 0 && downloaded != total) return;
  double percent = total > 0 ? static_cast<double>(downloaded) / static_cast<double>(total) * 100.0 : 0.0;
  log::info(kModelDownloadLog, "Download progress (Whisper: {}): {:.1f}% ({:.1f}MB/{:.1f}MB)", model, percent,
            static_cast<double>(downloaded) / static_cast<double>(kMiB),
            static_cast<double>(total) / static_cast<double>(kMiB));
}

SpeechModelDownloadProgress::SpeechModelDownloadProgress(std::string model)
    : model_(model), reporter_{std::move(model), "whisper", kEventStep, 0} {}

void SpeechModelDownloadProgress::operator()(std::uint64_t downloaded, std::uint64_t total) {
  log_model_download_progress(model_, downloaded, total);
  report_model_download_progress(reporter_, downloaded, total);
}

SpeechModelDownloadProgress speech_model_download_progress(std::string model) {
  return SpeechModelDownloadProgress(std::move(model));
}

Result<std::filesystem::path> ensure_model_downloaded(std::string_view model) {
  return ensure_model_downloaded(model, new_downloader());
}

Result<std::filesystem::path> ensure_model_downloaded(std::string_view model, const Downloader& downloader) {
  // A model the engine cannot run is never fetched: it would be gigabytes
  // for nothing.
  if (auto refused = unrunnable_model_error(model))
    return fail(fmt::format("Not fetching speech model '{}': {}", model, *refused));
  if (auto present = present_model(model)) return *present;
  std::lock_guard turn(model_download_lock());
  log::info(kModelDownloadLog, "Download lock acquired, checking if model still needs downloading...");
  if (auto present = present_model(model)) {
    log::info(kModelDownloadLog, "Model was downloaded by another task, using existing model");
    return *present;
  }
  const std::string url = models::speech_model_url(model);
  auto folder = models::speech_models_dir();
  if (!folder) return fail("Failed to get models folder: " + folder.error().display());
  const std::filesystem::path target = *folder / models::speech_model_file_name(model);
  if (auto shipped = install_shipped_model(model, target)) return *shipped;
  log::info(kModelDownloadLog, "Downloading model {} from: {}", model, url);
  SpeechModelDownloadProgress progress = speech_model_download_progress(std::string(model));
  auto done = download(downloader, url, target, std::ref(progress));
  if (!done) return fail("Failed to download model " + std::string(model) + ": " + done.error().display());
  // A whole reply far shorter than the model (a portal's page, a broken
  // mirror) is no model: it is not kept as one.
  if (auto whole = models::resolve_speech_model_file(model); whole && !*whole) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(target, ec);
    std::filesystem::remove(target, ec);
    return fail(
        fmt::format("Failed to download model {}: the downloaded file is {} bytes, less than the {} a whole model has",
                    model, size, models::speech_model_least_whole_size(model).value_or(0)));
  }
  report_model_download_complete(ModelDownloadProgress{std::string(model), "whisper", 0, 0});
  log::info(kModelDownloadLog, "Successfully downloaded model to: {}", target.string());
  return target;
}

}  // namespace qm::integrations::transcription
