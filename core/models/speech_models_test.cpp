#include "core/models/speech_models.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::models {
namespace {
namespace fs = std::filesystem;
using log::Level;

// A sparse file of `size` bytes.
fs::path sized_file(const fs::path& p, std::uintmax_t size) {
  fs::create_directories(p.parent_path());
  { std::ofstream(p, std::ios::binary); }
  fs::resize_file(p, size);
  return p;
}

TEST(SpeechModels, NamesAndAddress) {
  EXPECT_EQ(speech_model_file_name("large-v3-turbo"), "ggml-large-v3-turbo.bin");
  ::setenv("QM_SPEECH_MODEL_REPO_URL", "http://127.0.0.1:9/models", 1);
  EXPECT_EQ(speech_model_url("small"), "http://127.0.0.1:9/models/resolve/main/ggml-small.bin");
  ::unsetenv("QM_SPEECH_MODEL_REPO_URL");
  EXPECT_TRUE(speech_model_url("small").ends_with("/resolve/main/ggml-small.bin"));
  EXPECT_EQ(speech_model_download_marker("/m/ggml-medium.bin"), fs::path("/m/ggml-medium.bin.downloading"));
}

TEST(SpeechModels, SmallestCompleteSizeIsNinetyFivePercentOfTheExpected) {
  struct Case {
    const char* model;
    std::uint64_t min;
  };
  const Case cases[] = {{"tiny", 71250000},       {"base", 139650000},           {"small", 463600000},
                        {"medium", 1456350000},   {"large", 2945000000},         {"large-v2", 2945000000},
                        {"large-v3", 2945000000}, {"large-v3-turbo", 1539000000}};
  qm::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const fs::path file = dir / speech_model_file_name(c.model);
    sized_file(file, c.min);
    EXPECT_EQ(speech_model_file_is_complete(file, c.model), true);
    sized_file(file, c.min - 1);
    EXPECT_EQ(speech_model_file_is_complete(file, c.model), false);
  }
  EXPECT_FALSE(expected_speech_model_size("Large-v3"));
  EXPECT_FALSE(expected_speech_model_size("tiny.en"));
}

TEST(SpeechModels, ShortFileIsIncompleteWithAWarning) {
  qm::testing::TempDir dir;
  const fs::path file = sized_file(dir / "ggml-large-v3-turbo.bin", 1538999999);
  qm::testing::LogCapture logs;
  EXPECT_EQ(speech_model_file_is_complete(file, "large-v3-turbo"), false);
  ASSERT_EQ(logs.at(Level::warn).size(), 1u);
  EXPECT_EQ(logs.at(Level::warn)[0],
            "Model large-v3-turbo file size 1538999999 is less than expected 1620000000 (min: 1539000000) - "
            "incomplete download?");
}

TEST(SpeechModels, UnknownModelIsCompleteAtAnySize) {
  qm::testing::TempDir dir;
  EXPECT_EQ(speech_model_file_is_complete(sized_file(dir / "ggml-large-v3-q5_0.bin", 10), "large-v3-q5_0"), true);
  EXPECT_EQ(speech_model_file_is_complete(sized_file(dir / "ggml-custom.bin", 0), "custom"), true);
}

TEST(SpeechModels, DownloadMarkerMeansStillDownloading) {
  qm::testing::TempDir dir;
  const fs::path file = sized_file(dir / "ggml-medium.bin", 1533000000);
  dir.write("ggml-medium.bin.downloading", "");
  qm::testing::LogCapture logs;
  EXPECT_EQ(speech_model_file_is_complete(file, "medium"), false);
  EXPECT_EQ(logs.at(Level::info), std::vector<std::string>{"Model medium has .downloading marker - still downloading"});
}

TEST(SpeechModels, MissingFileIsAbsentWithoutALogEvenWithAMarker) {
  qm::testing::TempDir dir;
  dir.write("ggml-base.bin.downloading", "");
  qm::testing::LogCapture logs;
  EXPECT_EQ(speech_model_file_is_complete(dir / "ggml-base.bin", "base"), false);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(SpeechModels, LegacyFolderMovesOnceWhenOnlyItExists) {
  qm::testing::TempDir local;
  local.write("Quillmoor/models/ggml-tiny.bin", "old");
  qm::testing::LogCapture logs;
  auto dir = move_legacy_speech_models_dir(local.path());
  ASSERT_TRUE(dir) << dir.error().display();
  EXPECT_EQ(*dir, local / "Corvel Works" / "models");
  EXPECT_EQ(qm::testing::TempDir::read(*dir / "ggml-tiny.bin"), "old");
  EXPECT_FALSE(fs::exists(local / "Quillmoor" / "models"));
  EXPECT_TRUE(fs::is_directory(local / "Quillmoor"));
  ASSERT_EQ(logs.at(Level::info).size(), 1u);
  EXPECT_EQ(logs.at(Level::info)[0],
            "Moved speech model directory " + (local / "Quillmoor" / "models").string() + " -> " + dir->string());
  logs.clear();
  EXPECT_EQ(move_legacy_speech_models_dir(local.path()), *dir);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(SpeechModels, BothFoldersPresentMovesNothing) {
  qm::testing::TempDir local;
  local.write("Quillmoor/models/ggml-tiny.bin", "old");
  local.write("Corvel Works/models/ggml-base.bin", "new");
  auto dir = move_legacy_speech_models_dir(local.path());
  ASSERT_TRUE(dir);
  EXPECT_TRUE(fs::exists(local / "Quillmoor" / "models" / "ggml-tiny.bin"));
  EXPECT_FALSE(fs::exists(*dir / "ggml-tiny.bin"));
}

TEST(SpeechModels, FolderThatCannotBeCreatedFails) {
  qm::testing::TempDir local;
  local.write("Corvel Works", "a file where the folder should be");
  auto dir = move_legacy_speech_models_dir(local.path());
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().display().starts_with("Failed to create models directory: ")) << dir.error().display();
}

}  // namespace
}  // namespace qm::models

namespace qm::models {
namespace {

TEST(SpeechModels, ResolvesUnderTheLocalDataFolder) {
  qm::testing::TempDir local;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", local.path().c_str(), 1);
  auto path = speech_model_path("base");
  EXPECT_EQ(path, local / "Corvel Works" / "models" / "ggml-base.bin");
  EXPECT_EQ(resolve_speech_model_file("base"), false);
  sized_file(*path, 147000000);
  EXPECT_EQ(resolve_speech_model_file("base"), true);
  if (old)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace qm::models
