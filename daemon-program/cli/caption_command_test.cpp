#include "daemon-program/cli/caption_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/integrations/ollama/testing/standin_server.h"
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

}  // namespace
}  // namespace qm::cli
