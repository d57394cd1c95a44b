// Test support for checks that run the coding agent once: a home, data and
// configuration folder of the test's own, the stand-in agents on PATH, a
// configuration choosing the agent and its back-end, and the stand-in's
// scripted one-shot answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/config/config_service.h"
#include "base/paths.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon::testing {

class StandinAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home().string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault" / ".tallyfern").string());
    env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
    env_.unset("CODEX_HOME");
    env_.unset("CLAUDE_CONFIG_DIR");
    // The agents run in their sandbox, which keeps the home folder and the
    // log folder read-only: the stand-ins' scenarios live in the log folder,
    // which the sandbox shows, ~/.standin leads there, and the stand-ins
    // log in their round's own log folder, which the sandbox writes.
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(base::app_logs_dir() / "standin");
    std::filesystem::create_directory_symlink(base::app_logs_dir() / "standin", home() / ".standin");
    std::filesystem::create_directories(dir_.path() / "vault" / ".tallyfern" / "claude");
    configure(models::AgentHarnessKind::claude, models::ClaudeBackend::anthropic, "");
  }
  void TearDown() override { config::invalidate_config_cache(); }

  // Claude Code's state file, in the rounds' own agent folder.
  std::filesystem::path claude_state_file() const {
    return dir_.path() / "vault" / ".tallyfern" / "claude" / ".claude.json";
  }

  void configure(models::AgentHarnessKind harness, models::ClaudeBackend backend, std::string model) {
    models::AppConfig c = models::default_app_config();
    c.agent_harness = harness;
    c.agent_harness_chosen = true;
    c.claude_backend = backend;
    c.claude_ollama_model = std::move(model);
    ASSERT_TRUE(config::save_config_and_refresh_cache(c));
  }
  // What the stand-in `kind` ("claude", "codex") answers to a one-shot run.
  void answer(const std::string& kind, const std::string& out, const std::string& err, int code, int delay_ms = 0) {
    json::Value shot = json::Value::object();
    shot["stdout"] = out;
    shot["stderr"] = err;
    shot["exit"] = code;
    shot["delay_ms"] = delay_ms;
    json::Value scenario = json::Value::object();
    scenario["one_shot"] = std::move(shot);
    scenario["log"] = "round";
    std::ofstream(home() / ".standin" / (kind + ".json"), std::ios::trunc) << json::to_text(scenario);
  }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  // Everything the stand-in logged: its arguments, working folder, prompt;
  // where it ran unfenced, then in every round, in the order of their names.
  std::string agent_log(const std::string& kind) const {
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base::app_logs_dir() / "rounds", ec), end; !ec && it != end;
         it.increment(ec))
      logs.push_back(it->path() / "standin" / (kind + ".log"));
    std::sort(logs.begin(), logs.end());
    logs.insert(logs.begin(), home() / ".standin" / (kind + ".log"));
    std::string out;
    for (const auto& log : logs) {
      std::ifstream in(log, std::ios::binary);
      out.append(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
};

}  // namespace qm::daemon::testing
