#include "core-lib/integrations/fence/round_writable_guard.h"
#include "core-lib/integrations/agents/round_writable_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "platform/program_guard.h"

namespace qm::agents {
namespace {
namespace fs = std::filesystem;

class RoundWritableGuardTest : public testing::TmuxTest {
 protected:
  void TearDown() override {
    platform::set_round_writable({});
    TmuxTest::TearDown();
  }
  fs::path plant(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho ran >> '" << (tmp_.path() / "mark").string() << "'\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::optional<std::string> refusal(const fs::path& program, std::vector<std::string> args = {}) {
    platform::SpawnOptions o;
    o.program = program;
    o.args = std::move(args);
    auto run = platform::run_captured(o, std::chrono::seconds(10));
    return run ? std::nullopt : std::optional(run.error().display());
  }
};

// The daemon's own start of programs, with the folders of this vault's
// fence: a multiplexer planted in a note folder ahead of tmux on the search
// path is passed over, and no program or script a round could have written
// is started.
TEST_F(RoundWritableGuardTest, NothingARoundWritesIsStartedOutside) {
  const fs::path planted_bin = vault_ / "Notes" / "bin";
  plant(planted_bin / "psmux");
  plant(planted_bin / "tmux");
  const fs::path planted[] = {plant(vault_ / ".tmp" / "ollama"),
                              plant(round_agent_homes_folder_path() / "tf-x" / "claude" / "local" / "claude"),
                              plant(vault_ / "Registry" / "hook.sh")};
  install_round_writable_guard(configured_round_writable());
  const char* path = std::getenv("PATH");
  env_.set("PATH", planted_bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  if (tmux_program_.empty()) GTEST_SKIP() << "tmux is not installed";
  const auto multiplexer = tmux_binary();
  ASSERT_TRUE(multiplexer) << multiplexer.error().display();
  EXPECT_FALSE(multiplexer->starts_with(planted_bin.string())) << *multiplexer;

  for (const auto& [program, args] : std::vector<std::pair<fs::path, std::vector<std::string>>>{
           {planted_bin / "psmux", {}},
           {planted[0], {}},
           {planted[1], {}},
           {"/bin/sh", {planted[2].string()}},
       }) {
    const auto why = refusal(program, args);
    ASSERT_TRUE(why) << program;
    EXPECT_NE(why->find("writable by an agent round"), std::string::npos) << *why;
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / "mark"));
  EXPECT_FALSE(refusal("/bin/true"));
}

// Settings files that name programs, read by programs the daemon starts:
// tmux's server starts without a round-written one, git refuses to run.
TEST_F(RoundWritableGuardTest, SettingsThatNameProgramsAreNotReadFromWhereARoundWrites) {
  const fs::path shared = home_ / "shared";
  fs::create_directories(shared);
  platform::set_round_writable([&](const fs::path& p) { return p == shared || p == home_ / ".tmux.conf"; });
  const auto tmux = tmux_command("tmux", "s", {"ls"});
  ASSERT_GE(tmux.args.size(), 2u);
  EXPECT_EQ(tmux.args[0], "-f");
  EXPECT_EQ(tmux.args[1], "/dev/null");
  platform::set_round_writable([&](const fs::path& p) { return p == shared; });
  EXPECT_NE(tmux_command("tmux", "s", {"ls"}).args.front(), "-f");

  fs::create_directories(vault_ / "repo");
  auto repo = vault_repo::open_vault_repo(vault_ / "repo");
  ASSERT_TRUE(repo) << repo.error().display();
  std::ofstream(shared / "gitconfig") << "[core]\n\tpager = touch " << (tmp_.path() / "mark").string() << "\n";
  env_.set("GIT_CONFIG_GLOBAL", (shared / "gitconfig").string());
  const auto refused = vault_repo::run_git(**repo, {"status"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("git's settings"), std::string::npos) << refused.error().display();
  env_.set("GIT_CONFIG_GLOBAL", "/dev/null");
  EXPECT_TRUE(vault_repo::run_git(**repo, {"status"}));
}

}  // namespace
}  // namespace qm::agents
