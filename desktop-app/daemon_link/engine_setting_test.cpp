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

  const auto quoted = [&](std::string_view agent) {
    std::string folder = (vault / ".tallyfern" / agent).string();
    folder.replace(folder.find('\''), 1, "'\\''");
    return "'" + folder + "'";
  };
  EXPECT_EQ(agent_harness_state(vault), "anthropic");  // no config.json
  // The sign-in goes to the rounds' own folder, made private when missing,
  // so the first round finds it.
  EXPECT_EQ(agent_sign_in_command(vault),
            "export CLAUDE_CONFIG_DIR=" + quoted("claude") + "; " + path_part + "claude auth login");
  EXPECT_EQ(fs::status(vault / ".tallyfern" / "claude").permissions() & fs::perms::all, fs::perms::owner_all);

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
  EXPECT_EQ(agent_sign_in_command(vault), "export CODEX_HOME=" + quoted("codex") + "; " + path_part + "codex login");
  EXPECT_TRUE(fs::is_directory(vault / ".tallyfern" / "codex"));
  fs::remove_all(vault);
}

}  // namespace
}  // namespace qm::desktop
