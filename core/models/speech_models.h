// Where the speech engine's model files live, where they are downloaded from,
// and when a file on disk counts as present and complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::models {

// The speech model that ships with this build's engine: the default wherever
// no model is named, and what transcribes when the configured one cannot.
inline constexpr std::string_view kShippedSpeechModel = "pocketsphinx-en-us";

// "ggml-<model>.bin".
std::string speech_model_file_name(std::string_view model);

// The speech-model repository address, then "resolve/main/", then the file name.
// The repository address is the setting QM_SPEECH_MODEL_REPO_URL (a slash is
// added when it lacks one), by default the public whisper.cpp repository.
std::string speech_model_url(std::string_view model);

// <local data>/Corvel Works/models, created; the legacy folder
// <local data>/Quillmoor/models is moved there first when only it exists.
Result<std::filesystem::path> speech_models_dir();
Result<std::filesystem::path> move_legacy_speech_models_dir(const std::filesystem::path& local_data);

// The models folder joined with the model's file name.
Result<std::filesystem::path> speech_model_path(std::string_view model);

// The expected size in bytes of a known model, compared whole and case-sensitively.
std::optional<std::uint64_t> expected_speech_model_size(std::string_view model);
// The least size a whole file of the model has (95 % of the expected size,
// truncated toward zero); none for a model of unknown size.
std::optional<std::uint64_t> speech_model_least_whole_size(std::string_view model);

// True when the model's file is present and complete; false when it is absent,
// still downloading (a "<file>.downloading" marker beside it) or too small.
Result<bool> resolve_speech_model_file(std::string_view model);
// The same verdict for the model's file at `file`.
Result<bool> speech_model_file_is_complete(const std::filesystem::path& file, std::string_view model);

// How far a model's download has come: the size of its file now (0 when it
// is missing, or its path cannot be worked out or read) and the size it
// should reach (none for a model name that is not a known one).
struct SpeechModelDownloadState {
  std::uint64_t bytes_present = 0;
  std::optional<std::uint64_t> bytes_expected;
};
SpeechModelDownloadState speech_model_download_state(std::string_view model);

// The download marker of a model file: its name followed by ".downloading".
std::filesystem::path speech_model_download_marker(const std::filesystem::path& file);

}  // namespace qm::models
