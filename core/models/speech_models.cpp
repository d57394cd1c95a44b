#include "core/models/speech_models.h"

#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "platform/folders.h"

namespace qm::models {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSpeechModelsLog = "quillmoor::models::speech_models";
constexpr std::string_view kDefaultRepoUrl = "https://huggingface.co/ggerganov/whisper.cpp/";

constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> kExpectedSizes{{
    {"tiny", 75000000},
    {"base", 147000000},
    {"small", 488000000},
    {"medium", 1533000000},
    {"large", 3100000000},
    {"large-v2", 3100000000},
    {"large-v3", 3100000000},
    {"large-v3-turbo", 1620000000},
}};

bool exists_following_links(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

std::string repo_url() {
  const char* v = std::getenv("QM_SPEECH_MODEL_REPO_URL");
  std::string url = (v != nullptr && *v != '\0') ? std::string(v) : std::string(kDefaultRepoUrl);
  if (url.back() != '/') url += '/';
  return url;
}

}  // namespace

std::string speech_model_file_name(std::string_view model) {
  std::string name = "ggml-";
  name += model;
  name += ".bin";
  return name;
}

std::string speech_model_url(std::string_view model) {
  return repo_url() + "resolve/main/" + speech_model_file_name(model);
}

Result<fs::path> move_legacy_speech_models_dir(const fs::path& local_data) {
  const fs::path models = local_data / "Corvel Works" / "models";
  const fs::path legacy = local_data / "Quillmoor" / "models";
  if (exists_following_links(legacy) && !exists_following_links(models)) {
    std::error_code ec;
    fs::create_directories(models.parent_path(), ec);
    fs::rename(legacy, models, ec);
    if (!ec) {
      log::info(kSpeechModelsLog, "Moved speech model directory {} -> {}", legacy.string(), models.string());
    } else {
      log::warn(kSpeechModelsLog, "Could not move speech model directory {} -> {}: {} (it will be re-downloaded)",
                legacy.string(), models.string(), ec.message());
    }
  }
  std::error_code ec;
  fs::create_directories(models, ec);
  if (ec) return fail("Failed to create models directory: " + ec.message());
  return models;
}

Result<fs::path> speech_models_dir() {
  const std::optional<fs::path> local_data = platform::local_data_folder();
  if (!local_data) return fail("Could not find local data directory");
  return move_legacy_speech_models_dir(*local_data);
}

Result<fs::path> speech_model_path(std::string_view model) {
  auto dir = speech_models_dir();
  if (!dir) return fail(std::move(dir.error()));
  return *dir / speech_model_file_name(model);
}

std::optional<std::uint64_t> expected_speech_model_size(std::string_view model) {
  for (const auto& [name, size] : kExpectedSizes)
    if (name == model) return size;
  return std::nullopt;
}

fs::path speech_model_download_marker(const fs::path& file) {
  fs::path marker = file;
  marker += ".downloading";
  return marker;
}

std::optional<std::uint64_t> speech_model_least_whole_size(std::string_view model) {
  const auto expected = expected_speech_model_size(model);
  if (!expected) return std::nullopt;
  return static_cast<std::uint64_t>(static_cast<double>(*expected) * 0.95);
}

Result<bool> speech_model_file_is_complete(const fs::path& file, std::string_view model) {
  if (!exists_following_links(file)) return false;
  if (exists_following_links(speech_model_download_marker(file))) {
    log::info(kSpeechModelsLog, "Model {} has .downloading marker - still downloading", model);
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return fail("Failed to get file metadata: " + ec.message());
  const auto least = speech_model_least_whole_size(model);
  if (!least) return true;
  const std::uint64_t min_size = *least;
  if (size >= min_size) return true;
  log::warn(kSpeechModelsLog, "Model {} file size {} is less than expected {} (min: {}) - incomplete download?", model,
            size, *expected_speech_model_size(model), min_size);
  return false;
}

Result<bool> resolve_speech_model_file(std::string_view model) {
  auto path = speech_model_path(model);
  if (!path) return fail(std::move(path.error()));
  return speech_model_file_is_complete(*path, model);
}

SpeechModelDownloadState speech_model_download_state(std::string_view model) {
  SpeechModelDownloadState state;
  state.bytes_expected = expected_speech_model_size(model);
  if (auto path = speech_model_path(model)) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*path, ec);
    if (!ec) state.bytes_present = size;
  }
  return state;
}

}  // namespace qm::models
