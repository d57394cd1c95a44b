#include "desktop-app/daemon_link/engine_setting.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(EngineSetting, TheConfiguredEngineAndTheSignInLine) {
  const fs::path vault = fs::temp_directory_path() / ("qm-engine-O'Brien-" + std::to_string(::getpid()));
  fs::remove_all(vault);
  fs::create_directories(vault / ".tallyfern");
  auto config = [&](std::string_view text) { std::ofstream(vault / ".tallyfern" / "config.json") << text; };
  const std::string path_part = "export PATH=\"$HOME/.local/bin:$PATH\"; ";

  EXPECT_EQ(agent_harness_state(vault), "anthropic");  // no config.json
  EXPECT_EQ(agent_sign_in_command(vault), path_part + "claude auth login");
  fs::create_directories(vault / ".tallyfern" / "claude");
  const std::string folder = (vault / ".tallyfern" / "claude").string();
  std::string quoted = folder;
  quoted.replace(quoted.find('\''), 1, "'\\''");
  EXPECT_EQ(agent_sign_in_command(vault), "export CLAUDE_CONFIG_DIR='" + quoted + "'; " + path_part + "claude auth login");

  struct Case {
    std::string_view config, state;
  };
  const Case cases[] = {
      {R"({"agent_harness":"codex","claude_backend":"ollama_local"})", "codex"},
      {R"({"agent_harness":"Codex","claude_backend":"ollama_local"})", "ollama_local"},
      {R"({"agent_harness":"claude","claude_backend":"ollama_cloud"})", "ollama_cloud"},
      {R"({"agent_harness":"claude","claude_backend":"codex"})", "anthropic"},
      {R"({"claude_backend":7})", "anthropic"},
      {"not json", "anthropic"},
  };
  for (const Case& c : cases) {
    config(c.config);
    EXPECT_EQ(agent_harness_state(vault), c.state) << c.config;
  }
  config(R"({"agent_harness":"codex"})");
  EXPECT_TRUE(read_agent_harness_setting(vault));
  EXPECT_EQ(agent_sign_in_command(vault), path_part + "codex login");
  fs::remove_all(vault);
}

}  // namespace
}  // namespace qm::desktop
