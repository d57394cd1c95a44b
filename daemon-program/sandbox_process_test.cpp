// A real daemon on a computer where bubblewrap cannot run (here: not on its
// search path): the status says rounds are paused, and a triggered round
// does not start but answers with the same words.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/integrations/agents/agent_sandbox.h"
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

}  // namespace
}  // namespace qm
