#include "core-lib/daemon/routes/session_routes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core-lib/daemon/routes/served_daemon.h"
#include "platform/testing/as_other_user.h"
#include "platform/testing/build_paths.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

using SessionRoutes = testing::ServedDaemon;

// The person's own session refused for a folder another user made first:
// the reply says whose it is, not only which folder the start lacked.
TEST_F(SessionRoutes, AStartRefusedForAnotherUsersFolderSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "makes another user's folder: runs as root only";
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
  env_.set("TMPDIR", (dir_.path() / "tmp").string());
  env_.set("TMUX_TMPDIR", (dir_.path() / "tmux").string());
  env_.unset("TMUX");
  env_.set("HOME", (dir_.path() / "home").string());
  // The agent's first run is done: the start goes as far as its folders.
  testing::put_file(vault_ / ".tallyfern" / "claude" / ".claude.json", R"({"hasCompletedOnboarding":true})");
  const fs::path sessions = dir_.path() / "tmp" / ("quillmoor-" + std::to_string(::geteuid())) / "quillmoor-sessions";
  fs::create_directories(sessions);
  fs::create_directories(dir_.path() / "tmux");
  fs::permissions(sessions.parent_path(), fs::perms::owner_all);
  ASSERT_EQ(::chown(sessions.c_str(), qm::testing::kNobody, qm::testing::kNobody), 0);
  const json::Value reply = parsed(post("/dreamer/sessions/start", "{}"));
  ASSERT_TRUE(reply.find("error")) << json::to_text(reply);
  const std::string said = reply.find("error")->as_string();
  EXPECT_NE(said.find(sessions.string() + " belongs to another user"), std::string::npos) << said;
  EXPECT_EQ(::chown(sessions.c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace qm::daemon
