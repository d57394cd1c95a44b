#include "core-lib/daemon/routes/troubleshoot_routes.h"
#include "core-lib/daemon/support/agent_program_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codec/json_writer.h"
#include "core-lib/daemon/support/log_tails.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/runtime/event_bus.h"
#include "base/paths.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

models::FollowUpBody follow_up(std::optional<std::string> report, std::optional<std::string> preamble = {}) {
  models::FollowUpBody body;
  body.follows_report = std::move(report);
  body.prompt_preamble = std::move(preamble);
  return body;
}

class TroubleshootSessionTest : public agents::testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    env_.unset("XDG_DATA_HOME");
    env_.unset("XDG_STATE_HOME");
    std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
    write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
    runtime::install_event_bus(runtime::new_event_bus());
    rx_.emplace(runtime::installed_event_bus()->subscribe());
  }

  std::vector<runtime::DaemonEvent> events() {
    std::vector<runtime::DaemonEvent> out;
    for (;;) {
      auto r = rx_->try_recv();
      if (r.kind != decltype(r)::item) break;
      if ((*r.value)->event == "troubleshoot-spawned") out.push_back(**r.value);
    }
    return out;
  }

  // The prompt the agent was started with (the round start adds its closing
  // blocks after it).
  std::string agent_prompt() {
    auto args = wait_for_logged("claude", "argv").at(0).as_array();
    return args.empty() ? std::string() : args.back().as_string().str();
  }

  // No agent program anywhere the lookup searches.
  void without_agents() {
    fs::create_directories(tmp_.path() / "empty-bin");
    env_.set("PATH", (tmp_.path() / "empty-bin").string());
  }

  std::optional<runtime::EventReceiver> rx_;
};

TEST_F(TroubleshootSessionTest, LaunchStartsAWatchedSessionWithLogsNoteAndSnapshot) {
  fs::create_directories(app_log_path().parent_path());
  std::ofstream(app_log_path()) << "first\nimporter gave up on 'photo' $(rm -rf ~)\n";
  ASSERT_FALSE(fs::exists(daemon_log_path()));

  json::Value reply = launch_troubleshoot_session({.prompt_preamble = "  \n\t "});
  ASSERT_TRUE(reply.find("ok")->as_bool()) << json::to_text(reply);
  const std::string name = reply.find("session_name")->as_string();
  EXPECT_TRUE(name.starts_with("tf-troubleshoot-")) << name;
  EXPECT_EQ(*agents::list_tmux_sessions(), std::vector<std::string>{name});

  const std::string prompt = agent_prompt();
  EXPECT_TRUE(prompt.starts_with("It is ")) << prompt;
  EXPECT_NE(prompt.find("+00:00.\n\nYou are launched as a **troubleshoot session** for " + base::app_display_name()),
            std::string::npos);
  for (const std::string& part : std::vector<std::string>{
           std::string("## User's note\n(user did not write a specific problem description)\n\n"),
           "app log (last ~200 lines)\n```\nfirst\nimporter gave up on 'photo' $(rm -rf ~)\n```\n\n",
           "## Most recent daemon log (last ~200 lines)\n```\n" +
               log_tail_text(read_log_tail(daemon_log_path(), 200), daemon_log_path()) + "\n```\n\n",
           std::string("## Registry index snapshot\n(registry index not built yet)\n\n"),
           "1. Read CLAUDE.md in `" + vault_.string() + "` if one exists",
           "write a plain-English report to `" + (vault_ / ".claude").string() + "/troubleshoot-",
           std::string("Be terse. The user is sitting there watching.\n"),
       })
    EXPECT_NE(prompt.find(part), std::string::npos) << part << "\n---\n" << prompt;
  // The person watches: no refusing hook, and the daemon wrote no report.
  EXPECT_EQ(wait_for_logged("claude", "env").at(0).find("QM_UNATTENDED_SESSION"), nullptr);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(vault_ / ".claude", ec))
    EXPECT_FALSE(entry.path().filename().string().starts_with("troubleshoot-")) << entry.path();

  auto spawned = events();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(json::to_text(spawned[0].payload), R"({"name":")" + name + R"("})");
}

TEST_F(TroubleshootSessionTest, FollowUpRunsUnattendedWithTheTrimmedReference) {
  json::Value reply = start_follow_up_session(follow_up("  R-42 \n", " it froze "));
  ASSERT_TRUE(reply.find("ok")->as_bool()) << json::to_text(reply);
  const std::string name = reply.find("session_name")->as_string();
  EXPECT_TRUE(name.starts_with("tf-report-follow-up-")) << name;

  const std::string prompt = agent_prompt();
  EXPECT_TRUE(prompt.starts_with("You are a **follow-up diagnosis session** for " + base::app_display_name() +
                                 ", started by the person themselves. A moment ago they sent us a problem report "
                                 "from the app, and"))
      << prompt;
  EXPECT_NE(prompt.find("## What the person wrote\nit froze\n\n"), std::string::npos);
  EXPECT_NE(prompt.find("\n   Follow-up to report R-42 (Claude Code, on the reporter's machine):\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("`follows_report` = \"R-42\""), std::string::npos);
  EXPECT_NE(prompt.find("Internal component names are fine."), std::string::npos);
  EXPECT_EQ(wait_for_logged("claude", "env").at(0).find("QM_UNATTENDED_SESSION")->as_string(), "1");

  auto spawned = events();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(json::to_text(spawned[0].payload), R"({"follows_report":"R-42","name":")" + name + R"("})");
}

TEST_F(TroubleshootSessionTest, RefusalsStartNothingAndPublishNothing) {
  // A missing reference is checked before anything else.
  EXPECT_EQ(json::to_text(start_follow_up_session(follow_up("   "))),
            R"({"error":"No report to follow up.","ok":false,"reason":"invalid"})");
  EXPECT_EQ(json::to_text(start_follow_up_session({})),
            R"({"error":"No report to follow up.","ok":false,"reason":"invalid"})");

  const std::string search_path = std::getenv("PATH");
  write_config("codex");
  without_agents();
  EXPECT_EQ(json::to_text(start_follow_up_session(follow_up("R-1"))),
            R"({"error":"Codex is not installed.","ok":false,"reason":"missing"})");
  json::Value launch = launch_troubleshoot_session({});
  EXPECT_FALSE(launch.find("ok")->as_bool());
  EXPECT_EQ(launch.find("error")->as_string(), agents::agent_not_installed_message());

  // An unreadable configuration: the names fall back to Claude Code, and the
  // request fails on the configuration itself, without a reason.
  env_.set("PATH", search_path);
  std::ofstream(vault_ / ".tallyfern" / "config.json") << "{ not json";
  config::invalidate_config_cache();
  EXPECT_EQ(agent_program_names().display, "Claude Code");
  json::Value broken = start_follow_up_session(follow_up("R-1"));
  EXPECT_FALSE(broken.find("ok")->as_bool());
  EXPECT_EQ(broken.find("reason"), nullptr) << json::to_text(broken);
  EXPECT_FALSE(launch_troubleshoot_session({}).find("ok")->as_bool());

  auto sessions = agents::list_tmux_sessions();
  EXPECT_TRUE(!sessions || sessions->empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(TroubleshootSessionTest, ASessionHostFailureIsTheReply) {
  SessionLaunchSteps fails;
  fails.start = [](auto, auto, auto, const fs::path&) -> Result<std::string> {
    return std::unexpected(Error("tmux is not installed"));
  };
  EXPECT_EQ(json::to_text(start_follow_up_session(follow_up("R-1"), fails)),
            R"({"error":"tmux is not installed","ok":false})");
  SessionLaunchSteps throws;
  throws.start = [](auto, auto, auto, const fs::path&) -> Result<std::string> { throw std::runtime_error("boom"); };
  EXPECT_EQ(json::to_text(launch_troubleshoot_session({}, throws)), R"({"error":"join error: boom","ok":false})");
  EXPECT_TRUE(events().empty());
}

// Both routes are served; a body of the wrong shape never reaches them.
class TroubleshootRoutes : public qm::testing::ServedDaemon {};

TEST_F(TroubleshootRoutes, AreServedAndRefuseMalformedBodies) {
  EXPECT_EQ(post("/troubleshoot/follow-up", R"({"follows_report":" ","unknown":1})").body,
            R"({"error":"No report to follow up.","ok":false,"reason":"invalid"})");
  EXPECT_EQ(post("/troubleshoot/follow-up", R"({"follows_report":5})").status, 422u);
  EXPECT_EQ(post("/troubleshoot/launch", R"({"prompt_preamble":["x"]})").status, 422u);
  EXPECT_EQ(post("/troubleshoot/launch", "not json").status / 100, 4u);
}

// The GET routes read their parameters from the query string before the
// handler runs; a query that does not fit is refused with 400.
TEST_F(TroubleshootRoutes, QueryRoutesReadTheirRecordsOrRefuse) {
  auto lines = [&](std::string_view target) {
    auto reply = get(target);
    auto v = codec::read_from_text<json::Value>(reply.body);
    return v && v->find("lines_requested") ? v->find("lines_requested")->as_u64() : 0u;
  };
  EXPECT_EQ(lines("/logs"), 200u);
  EXPECT_EQ(lines("/logs?lines=3"), 10u);
  EXPECT_EQ(lines("/logs?lines=99999"), 5000u);
  EXPECT_EQ(lines("/logs?lines=42&_=1734500000"), 42u);

  const std::string refused = "Failed to deserialize query string: ";
  const std::pair<std::string, std::string> cases[] = {
      {"/logs?lines=abc", "invalid digit found in string"},
      {"/logs?lines=1&lines=2", "duplicate field `lines`"},
      {"/life/map/person", "missing field `slug`"},
      {"/life/map/view?screen=yes", "provided string was not `true` or `false`"},
      {"/life/month-timeline?month=2024-01&month=2024-02", "duplicate field `month`"},
      {"/breadcrumbs/trails/setup-note?Kind=git", "missing field `kind`"},
      {"/fda/explore?path=%2Ftmp", "missing field `token`"},
  };
  for (const auto& [target, error] : cases) {
    auto reply = get(target);
    EXPECT_EQ(reply.status, 400u) << target;
    EXPECT_EQ(reply.body, refused + error) << target;
  }
}

}  // namespace
}  // namespace qm::daemon
