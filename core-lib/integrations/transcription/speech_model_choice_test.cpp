#include "core-lib/integrations/transcription/speech_model_choice.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::integrations::transcription {
namespace {

namespace fs = std::filesystem;

TEST(SpeechModelChoice, TheShippedModelsAreTheModelFilesOfTheFolder) {
  qm::testing::TempDir dir;
  dir.write("ggml-pocketsphinx-en-us.bin", "{}");
  dir.write("ggml-a.bin", "{}");
  dir.write("ggml-.bin", "");                 // no name
  dir.write("ggml-half.bin.installing", "");  // not a model file
  dir.write("notes.txt", "");
  fs::create_directories(dir.path() / "ggml-folder.bin");
  EXPECT_EQ(shipped_speech_models(dir.path()), (std::vector<std::string>{"a", "pocketsphinx-en-us"}));
  EXPECT_TRUE(shipped_speech_models(dir.path() / "missing").empty());
}

TEST(SpeechModelChoice, AModelTheEngineCannotRunIsRefusedOrReplacedByTheShippedOne) {
  const std::vector<std::string> shipped{"a-other", "pocketsphinx-en-us"};
  EXPECT_EQ(unrunnable_model_error("pocketsphinx-en-us", shipped), std::nullopt);
  EXPECT_EQ(unrunnable_model_error("large-v3-turbo", shipped),
            "this build's speech engine runs only these models: a-other, pocketsphinx-en-us; 'large-v3-turbo' is "
            "not one of them");
  EXPECT_EQ(unrunnable_model_error("anything", {}), std::nullopt);  // a build that lists none judges none

  const SpeechModelChoice kept = choose_speech_model("a-other", shipped);
  EXPECT_EQ(kept.used, "a-other");
  EXPECT_EQ(kept.notice, std::nullopt);

  const SpeechModelChoice replaced = choose_speech_model("large-v3-turbo", shipped);
  EXPECT_EQ(replaced.configured, "large-v3-turbo");
  EXPECT_EQ(replaced.used, "pocketsphinx-en-us");
  ASSERT_TRUE(replaced.notice);
  EXPECT_EQ(*replaced.notice,
            "The configured speech model 'large-v3-turbo' is not available: this build's speech engine runs only "
            "these models: a-other, pocketsphinx-en-us. Transcribing with pocketsphinx-en-us instead (set "
            "\"whisper_model\" to \"pocketsphinx-en-us\" in the settings to make it the choice).");

  EXPECT_EQ(choose_speech_model("base", {"only-one"}).used, "only-one");
  EXPECT_EQ(choose_speech_model("base", {}).used, "base");
  const SpeechModelChoice unnamed = choose_speech_model("", shipped);
  EXPECT_EQ(unnamed.used, "pocketsphinx-en-us");
  EXPECT_EQ(unnamed.notice, std::nullopt);
}

}  // namespace
}  // namespace qm::integrations::transcription
