#include "core-lib/integrations/agents/round_agent_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

// Two daemons of one user, each with its own configuration folder, share
// the temporary folder their rounds' homes live in (the person's daemon and
// a test's, or two vaults).
class RoundAgentHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("CLAUDE_CONFIG_DIR");
    env_.unset("CODEX_HOME");
    fs::create_directories(tmp_ / "t");
    env_.set("TMPDIR", (tmp_ / "t").string());
    env_.set("HOME", (tmp_ / "home").string());
    person_ = tmp_.write("home/.claude.json",
                         R"({"hasCompletedOnboarding":true,"oauthAccount":{"emailAddress":"me@home.test"}})");
    for (const char* daemon : {"a", "b"}) {
      fs::create_directories(tmp_.path() / daemon / "claude");
      tmp_.write(std::string(daemon) + "/claude/.claude.json", R"({"hasCompletedOnboarding":true})");
    }
    be("a");
  }

  void be(const std::string& daemon) { env_.set("QM_CONFIG_DIR", (tmp_.path() / daemon).string()); }
  std::string state_of(const std::string& daemon) {
    return qm::testing::TempDir::read(tmp_.path() / daemon / "claude" / ".claude.json");
  }
  // A round of daemon `daemon` whose agent signed in as `who`.
  void round_signed_in(const std::string& daemon, const std::string& name, const std::string& who) {
    be(daemon);
    auto home = make_round_agent_home_for(name, AgentHome::claude);
    ASSERT_TRUE(home) << home.error().display();
    std::ofstream(*home / ".claude.json", std::ios::trunc)
        << R"({"hasCompletedOnboarding":true,"oauthAccount":{"emailAddress":")" << who << R"("}})";
  }

  qm::testing::TempDir tmp_;
  qm::testing::ScopedEnv env_;
  fs::path person_;
};

TEST_F(RoundAgentHomeTest, ADaemonTakesBackOnlyTheHomesItMade) {
  round_signed_in("a", "tf-yours-1", "a@round.test");
  const fs::path homes = round_agent_homes_folder_path() / "tf-yours-1";
  // A home that no daemon marked, as one made before homes were.
  fs::create_directories(round_agent_homes_folder_path() / "tf-old-1" / "claude");
  std::ofstream(round_agent_homes_folder_path() / "tf-old-1" / "claude" / ".claude.json")
      << R"({"oauthAccount":{"emailAddress":"old@round.test"}})";
  // Daemon b sees both as ended, and as left behind long ago.
  be("b");
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"tf-yours-1", "tf-old-1"}) {
    take_back_round_agent_home(name);
    fs::last_write_time(round_agent_homes_folder_path() / name, long_ago);
  }
  take_back_stale_round_agent_homes([](const std::string&) { return false; });
  EXPECT_TRUE(fs::exists(homes / "claude" / ".claude.json"));
  EXPECT_TRUE(fs::exists(round_agent_homes_folder_path() / "tf-old-1" / "claude" / ".claude.json"));
  EXPECT_EQ(state_of("b"), R"({"hasCompletedOnboarding":true})");
  // Nor does it make a home over the other daemon's of the same name.
  EXPECT_FALSE(make_round_agent_home_for("tf-yours-1", AgentHome::claude));
  EXPECT_TRUE(fs::exists(homes / "claude" / ".claude.json"));
  // The daemon that made it takes it back, into its own agent folder.
  be("a");
  take_back_round_agent_home("tf-yours-1");
  EXPECT_NE(state_of("a").find("a@round.test"), std::string::npos) << state_of("a");
  EXPECT_FALSE(fs::exists(homes));
  EXPECT_EQ(state_of("b"), R"({"hasCompletedOnboarding":true})");
  EXPECT_EQ(qm::testing::TempDir::read(person_).find("round.test"), std::string::npos);
}

// A daemon with no rounds' agent folder yet starts its rounds from the
// person's own state; what they sign in as never goes back into it.
TEST_F(RoundAgentHomeTest, WithoutTheRoundsAgentFolderNothingIsWrittenInTheHome) {
  const std::string before = qm::testing::TempDir::read(person_);
  fs::remove_all(tmp_.path() / "a" / "claude");
  round_signed_in("a", "tf-yours-2", "round@round.test");
  qm::testing::LogCapture log;
  take_back_round_agent_home("tf-yours-2");
  EXPECT_EQ(qm::testing::TempDir::read(person_), before);
  EXPECT_FALSE(fs::exists(tmp_.path() / "a" / "claude"));
  EXPECT_FALSE(fs::exists(round_agent_homes_folder_path() / "tf-yours-2"));
  EXPECT_EQ(log.count("round tf-yours-2: its sign-in was not kept"), 1);
}

}  // namespace
}  // namespace qm::agents
