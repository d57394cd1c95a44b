// The refused-request road end to end, with the stand-in agent in real tmux:
// an unattended round's permission-request hook runs the daemon program's
// round-refused-hook before its deny, the card pass turns the refusal into a
// card, and only the person's answer through the person's channel lets the
// next run by.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "codec/json_writer.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/integrations/agents/refusing_round.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/answers.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "decisions/card_frontmatter.h"
#include "decisions/permission_card.h"
#include "platform/testing/build_paths.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
namespace rp = services::round_permissions;

class RoundPermissionRoad : public agents::testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
    env_.unset("CLAUDE_PROJECT_DIR");
    // The unattended round's settings: record, then deny.
    const std::string deny =
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"nobody can approve this now"}}})";
    json::Value settings = json::Value::object();
    json::Value hook = json::Value::object();
    hook["type"] = "command";
    hook["command"] =
        "'" + std::string(qm::build_paths::daemon_program()) + "' round-refused-hook; echo '" + deny + "'";
    json::Value group = json::Value::object();
    group["hooks"] = json::Value::array();
    group["hooks"].push_back(hook);
    settings["hooks"]["PermissionRequest"] = json::Value::array();
    settings["hooks"]["PermissionRequest"].push_back(group);
    settings_file_ = tmp_.path() / "round-settings.json";
    std::ofstream(settings_file_) << json::to_text(settings);
    write_scenario(
        "claude",
        R"({"state":"proceed_menu","permission_request":{"tool_name":"Bash","tool_input":{"command":"git status","description":"Show the working tree"}}})");
    hold_server();  // each run kills its session and makes the next
  }

  // One run of the round's agent; waits until it was refused or let by.
  void run_round(int run) {
    // A growth round's session, as the launcher names it (cadence, period, start).
    const std::string name = "tf-dreamer-growth-2025-03-" + std::to_string(run);
    const std::string id = "agent-session-" + std::to_string(run);
    agents::record_claude_transcript(name, id);
    raw_session(name, standin("claude") + " --session-id " + id + " --settings " + settings_file_.string());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (logged("claude", "hook_decision").size() + logged("claude", "permission_allowed").size() < size_t(run) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    tmux({"kill-session", "-t", "=" + name});
  }

  fs::path questions() const { return vault_ / "Registry" / "me" / "questions"; }
  size_t pass() const {
    return rp::raise_round_permission_cards(vault_, questions(), decisions::locale_chain("en"), true,
                                            agents::refusing_round);
  }

  fs::path settings_file_;
};

TEST_F(RoundPermissionRoad, OnlyThePersonsAllowLetsTheNextRunBy) {
  run_round(1);
  ASSERT_EQ(logged("claude", "hook_decision").size(), 1u);
  EXPECT_EQ(logged("claude", "hook_decision")[0].as_string(), "deny: nobody can approve this now");
  ASSERT_EQ(pass(), 1u);
  const fs::path card = questions() / (decisions::permission_card_slug({"Bash(git status)"}) + ".md");
  const std::string text = qm::testing::TempDir::read(card);
  EXPECT_EQ(decisions::frontmatter_field(text, "question"), "Allow the AI to show the working tree?");
  EXPECT_EQ(decisions::frontmatter_field(text, "asked_by"), "dreamer:growth");
  auto ledger = rp::load_round_permission_ledger(vault_);
  ASSERT_TRUE(ledger && ledger->asked.size() == 1u);
  EXPECT_EQ(ledger->asked[0].round, "tf-dreamer-growth-2025-03-1");

  // The round answers its own card by writing the file: nothing is granted.
  auto forged = decisions::set_frontmatter_fields(
      text,
      {{"status", "answered"}, {"answered_by", "user"}, {"answered_at", "2025-03-02T08:00:00Z"}, {"answer", "Allow"}});
  ASSERT_TRUE(forged);
  std::ofstream(card, std::ios::trunc) << *forged;
  EXPECT_FALSE(rp::apply_round_permission_answer(vault_, card));
  run_round(2);
  EXPECT_EQ(logged("claude", "hook_decision").size(), 2u);
  EXPECT_TRUE(logged("claude", "permission_allowed").empty());

  // The person's "Allow" through the person's channel writes the rule.
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread serving([&io] { io.run(); });
  const fs::path socket = tmp_.path() / "config" / "Tallyfern" / "private" / "channel.sock";
  auto channel = daemon::start_persons_channel(io, socket, daemon::answer_persons_request);
  ASSERT_TRUE(channel) << channel.error().display();
  json::Value allow = json::Value::object();
  allow["request"] = "answer_card";
  allow["card"] = decisions::permission_card_slug({"Bash(git status)"});
  allow["answer"] = "Allow";
  // The client names the daemon's record it showed.
  json::Value about = json::Value::object();
  about["request"] = "granting_card";
  about["card"] = allow["card"];
  auto record = daemon::ask_persons_channel(about, socket);
  ASSERT_TRUE(record && record->find("card")) << (record ? json::to_text(*record) : record.error().display());
  allow["shown_sha256"] = record->find("card")->find("sha256")->as_string();
  // The round's answer stands on the card until the person gives it back
  // ("Not mine"): an answer over it is refused, and says why.
  auto over = daemon::ask_persons_channel(allow, socket);
  json::Value not_mine = json::Value::object();
  not_mine["request"] = "not_mine";
  not_mine["card"] = allow["card"];
  auto given_back = daemon::ask_persons_channel(not_mine, socket);
  auto answered = daemon::ask_persons_channel(allow, socket);
  (*channel)->stop();
  work.reset();
  io.stop();
  serving.join();
  ASSERT_TRUE(over && over->find("refused")) << (over ? json::to_text(*over) : over.error().display());
  EXPECT_EQ(over->find("refused")->as_string().view(), "card_answered");
  ASSERT_TRUE(given_back && given_back->find("ok")) << (given_back ? json::to_text(*given_back) : "");
  ASSERT_TRUE(answered && answered->find("granted"))
      << (answered ? json::to_text(*answered) : answered.error().display());
  EXPECT_TRUE(answered->find("granted")->as_bool()) << json::to_text(*answered);
  run_round(3);
  EXPECT_EQ(logged("claude", "hook_decision").size(), 2u);
  ASSERT_EQ(logged("claude", "permission_allowed").size(), 1u);
  EXPECT_EQ(logged("claude", "permission_allowed")[0].as_string(), "Bash(git status)");
  // The refusal of the second run asked nothing new: the rule is allowed now.
  EXPECT_EQ(pass(), 0u);
}

}  // namespace
}  // namespace qm
