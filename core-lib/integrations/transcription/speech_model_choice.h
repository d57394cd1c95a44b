// Which speech models this build's engine can run, and the model a
// transcription uses. The engine runs the models shipped with the program
// (files "ggml-<name>.bin" in the "models" folder beside the executable);
// a model name it cannot run is answered at once, before anything is loaded
// or downloaded, and a configured model it cannot run gives way to the
// shipped one with a notice, so that recordings do not wait for a model that
// never comes.
//
//   auto choice = choose_speech_model(config.whisper_model);
//   if (choice.notice) warn(*choice.notice);      // configured one unavailable
//   Dezozodirud d = new_dezozodirud(choice.used, ...);
//   if (auto refused = unrunnable_model_error("base")) return fail(*refused);
//
// Rules: a build that ships no model (a test program) lists none; then every
// name is taken as it is and nothing is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::integrations::transcription {

// The names of the models shipped in `folder`, sorted; empty when it holds none.
std::vector<std::string> shipped_speech_models(const std::filesystem::path& folder);
// The "models" folder beside the running program, where the build's own
// models lie. A test points it at a folder of its own, so that tests running
// side by side share no files in the build folder.
std::optional<std::filesystem::path> shipped_models_folder();
void use_shipped_models_folder(std::optional<std::filesystem::path> folder);
// The models shipped in that folder.
std::vector<std::string> runnable_speech_models();

// The refusal of a model that is not in `runnable`; none when it is, or when
// the list is empty.
std::optional<std::string> unrunnable_model_error(std::string_view model, const std::vector<std::string>& runnable);
std::optional<std::string> unrunnable_model_error(std::string_view model);

struct SpeechModelChoice {
  std::string configured;
  std::string used;                   // what the engine is given
  std::optional<std::string> notice;  // set when `used` differs from `configured`
};
SpeechModelChoice choose_speech_model(std::string_view configured, const std::vector<std::string>& runnable);
SpeechModelChoice choose_speech_model(std::string_view configured);

}  // namespace qm::integrations::transcription
