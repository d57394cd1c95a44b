#include "daemon-program/cli/caption_command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <thread>

extern char** environ;

#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "core-lib/services/config/config_service.h"
#include "codec/codec.h"
#include "core/models/config_record.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::cli {
namespace {

using integrations::ollama::testing::StandinServer;

// A configuration file in `settings` of `dir` that names the vision model.
void configure_vision_model(const qm::testing::TempDir& dir, const std::string& model) {
  models::AppConfig config = models::default_app_config();
  config.vlm_model = model;
  dir.write("settings/config.json", codec::to_json_text(config));
}

TEST(CaptionCommand, CaptionsWithTheModelAsGivenAndExplainsFailures) {
  qm::testing::TempDir dir;
  const auto image = dir.path() / "pic.png";
  ASSERT_TRUE(integrations::ollama::testing::make_picture(image, "green", 20, 10));
  StandinServer server(R"({"models": ["moondream:latest"]})");
  std::string notes;
  auto text = caption_image_file(Caption{image, "moondream", "Describe this image in detail."}, server.url(), notes);
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, "A picture of 20x10 pixels, mostly green.");
  EXPECT_NE(notes.find("Image size: "), std::string::npos);
  EXPECT_TRUE(notes.ends_with("Generating caption...\n\n"));

  notes.clear();
  auto missing = caption_image_file(Caption{image, "llava:7b", "p"}, server.url(), notes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Model 'llava:7b' not found. Pull it first with: curl " + server.url() +
                                           "/api/pull -d '{\"name\": \"llava:7b\"}'");
  EXPECT_TRUE(notes.ends_with("Available models: [\"moondream:latest\"]\n"));

  auto gone = caption_image_file(Caption{dir.path() / "none.png", "m", "p"}, server.url(), notes);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().message().starts_with("Input file not found: "));

  const std::string nobody = "http://localhost:" + std::to_string(integrations::ollama::testing::free_port());
  auto down = caption_image_file(Caption{image, "m", "p"}, nobody, notes);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message(),
            "Ollama is not reachable on " + nobody + ". Start the app first or run the bundled Ollama manually.");
}

// Without --model the command asks for the vision model the daemon's own
// captions use, as the configuration names it.
TEST(CaptionCommand, WithoutAModelAsksForTheConfiguredVisionModel) {
  qm::testing::TempDir dir;
  const auto image = dir.path() / "pic.png";
  ASSERT_TRUE(integrations::ollama::testing::make_picture(image, "red", 8, 8));
  qm::testing::ScopedEnv env;
  env.set("QM_CONFIG_DIR", (dir.path() / "settings").string());
  configure_vision_model(dir, "vision:2");
  config::invalidate_config_cache();
  StandinServer server(R"({"models": ["vision:2", "moondream:1.8b"]})");
  std::string notes;
  auto text = caption_image_file(Caption{image, "", "p"}, server.url(), notes);
  config::invalidate_config_cache();
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_NE(notes.find("Model: vision:2\n"), std::string::npos) << notes;
  const auto asked = server.requests();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "POST /api/generate vision:2"), asked.end());
}

// The command waits up to ten minutes for a caption; a person who stops it
// with Ctrl+C sees it end at once.
TEST(CaptionCommand, AnInterruptEndsTheWaitForAStalledServer) {
  qm::testing::TempDir dir;
  const auto image = dir.path() / "pic.png";
  ASSERT_TRUE(integrations::ollama::testing::make_picture(image, "green", 20, 10));
  StandinServer server(R"({"models": ["moondream:1.8b"], "generate": [{"stall": true}]})");
  // The model comes from the test's own configuration, never the person's.
  configure_vision_model(dir, "moondream:1.8b");
  const std::vector<std::string> extras = {
      "QM_OLLAMA_PORT=" + std::to_string(server.port()), "HOME=" + (dir.path() / "home").string(),
      "XDG_DATA_HOME=" + (dir.path() / "data").string(), "QM_CONFIG_DIR=" + (dir.path() / "settings").string()};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    // A variable the test sets replaces the inherited one: the first of two
    // entries with one name is the one a program reads.
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(extras.begin(), extras.end(), [&](const std::string& x) { return x.starts_with(name); }))
      envp.push_back(*e);
  }
  for (const std::string& extra : extras) envp.push_back(const_cast<char*>(extra.c_str()));
  envp.push_back(nullptr);
  std::string program = qm::build_paths::daemon_program(), command = "caption", input = image.string();
  char* argv[] = {program.data(), command.data(), input.data(), nullptr};
  const std::string err = (dir.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Ctrl+C at a terminal reaches a command whose SIGINT is at its default;
  // this test's own may have been ignored by whoever started it (a job put
  // in the background of a script), which the command would inherit.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &interrupt);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Waiting once the server has the caption request.
  const auto waiting = [&] {
    for (const std::string& line : server.requests())
      if (line.starts_with("POST /api/generate")) return true;
    return false;
  };
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !waiting() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(waiting()) << qm::testing::TempDir::read(err);
  ::kill(pid, SIGINT);
  int status = 0;
  bool ended = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !(ended = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "the caption command went on after Ctrl+C";
}

}  // namespace
}  // namespace qm::cli
