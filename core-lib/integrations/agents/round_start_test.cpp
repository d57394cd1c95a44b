#include "core-lib/integrations/agents/round_start.h"

#include <gtest/gtest.h>

#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/agents/session_start.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "platform/testing/deep_tree.h"

namespace qm::agents {
namespace {

class RoundStart : public testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
  }
  static std::vector<std::string> texts(const json::Value& v) {
    std::vector<std::string> out;
    for (const auto& x : v.as_array()) out.push_back(x.as_string());
    return out;
  }
};

TEST_F(RoundStart, UnattendedRoundCarriesPromptSentinelAndRefusingHook) {
  // The stand-in asks a permission as soon as it runs.
  write_scenario("claude", R"({"state":"proceed_menu"})");
  const std::string prompt = "Look at 'this' and \"that\" \\\" $HOME `id` ünï\nsecond line";
  // The hook program records how it was called, as the daemon's
  // round-refused-hook records the refusal; it runs inside the round's
  // sandbox, so it keeps its record where the stand-in keeps its log.
  const auto hooks = home_ / ".standin" / "hooks.sh";
  std::ofstream(hooks) << "#!/bin/sh\necho \"$@\" >> '" << (home_ / ".standin" / "hooks.log").string() << "'\n";
  std::filesystem::permissions(hooks, std::filesystem::perms::owner_all);
  // The person's own agent settings: only what signs the agent in is carried.
  std::filesystem::create_directories(home_ / ".claude");
  std::ofstream(home_ / ".claude" / "settings.json")
      << R"j({"env":{"SIGN_IN":"yes"},"permissions":{"allow":["Bash(rm:*)"]}})j";
  auto name = start_round_session(standin("claude"), "dreamer-nightly-check", prompt, vault_, hooks);
  ASSERT_TRUE(name) << name.error().display();
  auto parsed = parse_round_session_name(*name);
  ASSERT_TRUE(parsed) << *name;
  EXPECT_EQ(parsed->cadence, "nightly-check");
  EXPECT_EQ(parsed->vault_tag, vault_tag(vault_.string()));
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{*name});

  const auto done = session_done_marker_path(*name);
  auto args = texts(wait_for_logged("claude", "argv").at(0));
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), round_prompt(prompt, done));
  EXPECT_NE(args.back().find("    touch '" + done.string() + "'"), std::string::npos);
  auto env = logged("claude", "env").at(0);
  EXPECT_EQ(env.find("QM_UNATTENDED_SESSION")->as_string(), "1");
  EXPECT_EQ(env.find("QM_COMPLETION_SENTINEL")->as_string(), done.string());
  EXPECT_FALSE(std::filesystem::exists(done));

  // The session's own settings hold the refusing hook, and the agent is
  // pointed at them and at its session id (the transcript's key).
  auto settings = std::find(args.begin(), args.end(), "--settings");
  ASSERT_NE(settings, args.end());
  EXPECT_EQ(*(settings + 1), session_settings_path(*name).string());
  const std::string text = qm::testing::TempDir::read(session_settings_path(*name));
  EXPECT_NE(text.find("round-refused-hook"), std::string::npos) << text;
  EXPECT_NE(text.find("autoMode"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("env":{"SIGN_IN":"yes"})"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bash(rm:*)"), std::string::npos) << text;
  auto id = std::find(args.begin(), args.end(), "--session-id");
  ASSERT_NE(id, args.end());
  EXPECT_EQ(session_for_agent_session_id(*(id + 1)), *name);
  // The home guard went into the vault's agent settings first.
  EXPECT_TRUE(std::filesystem::exists(vault_ / ".claude" / "settings.json"));
  // The stand-in asks a permission: the hook answers no with the reason.
  auto decisions = wait_for_logged("claude", "hook_decision");
  EXPECT_TRUE(decisions.at(0).as_string().starts_with("deny: Nobody is watching this session"))
      << decisions.at(0).as_string();
  EXPECT_EQ(qm::testing::TempDir::read(home_ / ".standin" / "hooks.log"), "round-refused-hook\n");
}

// A round started within the second of one just ended has a name of its
// own: the name keys the round's done file and its transcript.
TEST_F(RoundStart, ARoundStartedInTheSameSecondAsTheLastHasANameOfItsOwn) {
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  auto first = start_round_session(standin("claude"), "dreamer-money-round", "p", vault_, "/bin/true");
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(kill_tmux_session(*first));
  auto second = start_round_session(standin("claude"), "dreamer-money-round", "p", vault_, "/bin/true");
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_NE(*second, *first);
  EXPECT_GT(parse_round_session_name(*second)->stamp, parse_round_session_name(*first)->stamp);
}

// An agent that ends during its start takes its session with it: the start
// fails, and no round is said to run. Nor is a session left whose end would
// give back the agent home its start made: a start that fails after that
// (its agent ends at once, the fence refuses the round) takes the home
// back at once, with the copy of the sign-in in it, and the shared sign-in
// stays as it was.
TEST_F(RoundStart, AStartThatFailsLeavesNoSessionNorAgentHome) {
  const auto program = home_ / ".standin" / "gone";
  std::ofstream(program) << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const auto credentials = vault_ / ".tallyfern" / "claude" / ".credentials.json";
  const std::string sign_in = R"({"claudeAiOauth":{"accessToken":"canary","expiresAt":1}})";
  std::ofstream(credentials) << sign_in;
  const auto deep_top = vault_ / "Notes" / "abcdefghij";
  struct Case {
    const char* what;
    std::function<Result<std::string>()> start;
    std::string_view error;
  };
  const Case cases[] = {
      {"a round whose agent ends at once",
       [&] { return start_round_session(program.string(), "dreamer-weekly", "p", vault_, "/bin/true"); },
       "the agent ended as soon as it started"},
      {"the person's own session whose agent ends at once",
       [&] { return start_interactive_session(program.string(), vault_); }, "the agent ended as soon as it started"},
      // Where nothing judges the names a round makes, such a folder could
      // hide what it makes there; where they are judged it stops nothing.
      {"a round the fence refuses, for a note folder too deep to be seen",
       [&]() -> Result<std::string> {
         if (!qm::testing::write_below_deep_tree(vault_ / "Notes", 400, [](int) { return "abcdefghij"; }))
           return fail("the deep tree could not be made");
         set_unjudged_writes_for_tests(true);
         auto started = start_round_session(standin("claude"), "dreamer-daily", "p", vault_, "/bin/true");
         set_unjudged_writes_for_tests(false);
         EXPECT_TRUE(qm::testing::remove_deep_tree(deep_top));
         note_rounds_blocked(std::nullopt);
         return started;
       },
       kRoundsBlockedTooDeepText},
  };
  std::filesystem::create_directories(vault_ / "Notes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto name = c.start();
    ASSERT_FALSE(name);
    EXPECT_TRUE(name.error().message().starts_with(c.error)) << name.error().display();
    EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{});
    std::error_code ec;
    std::vector<std::string> homes;
    for (std::filesystem::directory_iterator it(round_agent_homes_folder_path(), ec), end; !ec && it != end;
         it.increment(ec))
      homes.push_back(it->path().filename().string());
    EXPECT_EQ(homes, std::vector<std::string>{});
    EXPECT_EQ(qm::testing::TempDir::read(credentials), sign_in);
  }
}

TEST_F(RoundStart, TroubleshootingIsWatchedSoNoRefusingHook) {
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  auto name = start_round_session(standin("claude"), "troubleshoot", "why is it slow", vault_, "/bin/true");
  ASSERT_TRUE(name) << name.error().display();
  auto env = wait_for_logged("claude", "env").at(0);
  EXPECT_EQ(env.find("QM_UNATTENDED_SESSION"), nullptr);
  EXPECT_EQ(env.find("QM_COMPLETION_SENTINEL")->as_string(), session_done_marker_path(*name).string());
  EXPECT_EQ(qm::testing::TempDir::read(session_settings_path(*name)).find("round-refused-hook"), std::string::npos);
}

// Refusals come before any session is made; the first-run gap stands in for
// "went on past the edition check" without starting an agent.
TEST_F(RoundStart, RefusalsBeforeAnySession) {
  std::filesystem::remove(claude_state_file());
  // A vault of another edition: its settings folder and none of ours (the
  // configuration is read from elsewhere).
  std::filesystem::create_directories(vault_ / ".hearthly");
  std::filesystem::create_directories(tmp_.path() / "cfg");
  std::filesystem::copy_file(vault_ / ".tallyfern" / "config.json", tmp_.path() / "cfg" / "config.json");
  std::filesystem::remove_all(vault_ / ".tallyfern");
  env_.set("QM_CONFIG_DIR", (tmp_.path() / "cfg").string());
  config::invalidate_config_cache();
  const std::string other =
      vault_.string() + " is Hearthly's folder: Hearthly runs its work there, and Tallyfern only shows it";
  struct Case {
    std::string kind;
    bool refused_as_other;
  };
  for (const Case& c :
       {Case{"dreamer-", true}, Case{"utility-hourly", true}, Case{"dreamer", false}, Case{"troubleshoot", false}}) {
    auto r = start_round_session(standin("claude"), c.kind, "p", vault_, "/bin/true");
    ASSERT_FALSE(r) << c.kind;
    EXPECT_EQ(r.error().message() == other, c.refused_as_other) << c.kind << ": " << r.error().message();
    if (!c.refused_as_other) {
      EXPECT_TRUE(r.error().message().starts_with("Claude Code has not finished its own first-run setup")) << c.kind;
    }
  }
  auto bad = start_round_session(standin("claude"), "x:y", "p", vault_, "/bin/true");
  ASSERT_FALSE(bad);
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::agents
