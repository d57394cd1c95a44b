#include "core-lib/integrations/transcription/speech_model_choice.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "core/models/speech_models.h"
#include "platform/processes.h"

namespace qm::integrations::transcription {

namespace fs = std::filesystem;

namespace {

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

bool lists(const std::vector<std::string>& runnable, std::string_view model) {
  return std::find(runnable.begin(), runnable.end(), model) != runnable.end();
}

}  // namespace

std::vector<std::string> shipped_speech_models(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.starts_with("ggml-") || !file.ends_with(".bin") || file.size() <= 9) continue;
    if (!it->is_regular_file(ec)) continue;
    names.push_back(file.substr(5, file.size() - 9));
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::mutex& folder_mutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& chosen_folder() {
  static std::optional<fs::path> folder;
  return folder;
}

}  // namespace

std::optional<fs::path> shipped_models_folder() {
  {
    std::lock_guard lock(folder_mutex());
    if (chosen_folder()) return chosen_folder();
  }
  auto exe = platform::current_executable();
  if (!exe) return std::nullopt;
  return exe->parent_path() / "models";
}

void use_shipped_models_folder(std::optional<fs::path> folder) {
  std::lock_guard lock(folder_mutex());
  chosen_folder() = std::move(folder);
}

std::vector<std::string> runnable_speech_models() {
  const auto folder = shipped_models_folder();
  if (!folder) return {};
  return shipped_speech_models(*folder);
}

std::optional<std::string> unrunnable_model_error(std::string_view model, const std::vector<std::string>& runnable) {
  if (runnable.empty() || lists(runnable, model)) return std::nullopt;
  return fmt::format("this build's speech engine runs only these models: {}; '{}' is not one of them", listed(runnable),
                     model);
}

std::optional<std::string> unrunnable_model_error(std::string_view model) {
  return unrunnable_model_error(model, runnable_speech_models());
}

SpeechModelChoice choose_speech_model(std::string_view configured, const std::vector<std::string>& runnable) {
  SpeechModelChoice choice{std::string(configured), std::string(configured), std::nullopt};
  if (runnable.empty() || lists(runnable, configured)) return choice;
  choice.used =
      lists(runnable, models::kShippedSpeechModel) ? std::string(models::kShippedSpeechModel) : runnable.front();
  if (configured.empty()) return choice;  // none named: the shipped one, nothing to tell
  choice.notice = fmt::format(
      "The configured speech model '{}' is not available: this build's speech engine runs only these models: {}. "
      "Transcribing with {} instead (set \"whisper_model\" to \"{}\" in the settings to make it the choice).",
      configured, listed(runnable), choice.used, choice.used);
  return choice;
}

SpeechModelChoice choose_speech_model(std::string_view configured) {
  return choose_speech_model(configured, runnable_speech_models());
}

}  // namespace qm::integrations::transcription
