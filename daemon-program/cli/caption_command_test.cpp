#include "daemon-program/cli/caption_command.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

extern char** environ;

#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

namespace qm::cli {
namespace {

using integrations::ollama::testing::StandinServer;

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

// The command waits up to ten minutes for a caption; a person who stops it
// with Ctrl+C sees it end at once.
TEST(CaptionCommand, AnInterruptEndsTheWaitForAStalledServer) {
  qm::testing::TempDir dir;
  const auto image = dir.path() / "pic.png";
  ASSERT_TRUE(integrations::ollama::testing::make_picture(image, "green", 20, 10));
  StandinServer server(R"({"models": ["moondream:1.8b"], "generate": [{"stall": true}]})");
  const std::string port = "QM_OLLAMA_PORT=" + std::to_string(server.port());
  const std::string home = "HOME=" + (dir.path() / "home").string();
  const std::string data = "XDG_DATA_HOME=" + (dir.path() / "data").string();
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string* extra : {&port, &home, &data}) envp.push_back(const_cast<char*>(extra->c_str()));
  envp.push_back(nullptr);
  std::string program = qm::build_paths::daemon_program(), command = "caption", input = image.string();
  char* argv[] = {program.data(), command.data(), input.data(), nullptr};
  const std::string err = (dir.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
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
