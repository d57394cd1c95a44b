// A real daemon on a computer where bubblewrap cannot run (here: not on its
// search path): the status says rounds are paused, and a triggered round
// does not start but answers with the same words.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "daemon-program/testing/daemon_in_tmux.h"
#include "platform/child_process.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

using RoundsWithoutAFence = qm::testing::DaemonInTmux;

TEST_F(RoundsWithoutAFence, NoRoundStartsAndTheStatusSaysWhy) {
  // The daemon finds what it needs, and no bubblewrap.
  const fs::path bin = tmp_.path() / "bin";
  fs::create_directories(bin);
  for (const char* program : {"tmux", "git", "sh", "env", "ffmpeg", "ffprobe"})
    if (auto found = platform::find_on_search_path(program)) fs::create_symlink(*found, bin / program);
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":" + bin.string());
  start_daemon();

  json::Value status = call("GET", "/status");
  const json::Value* paused = status.find("rounds_paused");
  ASSERT_NE(paused, nullptr) << json::to_text(status);
  EXPECT_EQ(paused->as_string(), agents::kRoundsPausedText);

  accept_agents();
  json::Value triggered = call("POST", "/dreamer/trigger", R"({"cadence":"weekly"})");
  EXPECT_NE(json::to_text(triggered).find(agents::kRoundsPausedText), std::string::npos) << json::to_text(triggered);
  EXPECT_EQ(*agents::list_tmux_sessions(), std::vector<std::string>{});
}

// A bubblewrap that cannot fence, and answers only once the test lets it:
// the status asked before the probe's answer does not wait for it and says
// no pause (bubblewrap is there, none is known yet); once the probe has said
// no, the status says so.
TEST_F(RoundsWithoutAFence, TheStatusBeforeTheProbesAnswerSaysNoPauseAndThenThePause) {
  const fs::path bin = tmp_.path() / "bin";
  fs::create_directories(bin);
  for (const char* program : {"tmux", "git", "sh", "env", "ffmpeg", "ffprobe", "touch", "sleep"})
    if (auto found = platform::find_on_search_path(program)) fs::create_symlink(*found, bin / program);
  const fs::path go = tmp_.path() / "go";
  std::ofstream(bin / "bwrap") << "#!/bin/sh\nwhile [ ! -e '" << go.string() << "' ]; do sleep 0.01; done\nexit 1\n";
  fs::permissions(bin / "bwrap", fs::perms::owner_all);
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":" + bin.string());
  start_daemon();

  // A status that waited for the probe would not come back at all.
  const auto first = http::loopback_request(port_, {.target = "/status"}, std::chrono::seconds(30));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->status, 200u);
  EXPECT_EQ(first->body.find("rounds_paused"), std::string::npos) << first->body;

  std::ofstream(go) << "";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const json::Value* paused = nullptr;
  json::Value status;
  while (paused == nullptr && std::chrono::steady_clock::now() < until) {
    status = call("GET", "/status");
    paused = status.find("rounds_paused");
    if (paused == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(paused, nullptr) << json::to_text(status);
  EXPECT_EQ(paused->as_string(), agents::kRoundsPausedText);
}

}  // namespace
}  // namespace qm
