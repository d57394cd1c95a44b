// lwf_review through the real daemon on a loopback port, with the stand-in
// Claude Code as the reviewer: the tool server asks, the daemon runs the
// pass and keeps its record, the agent's review fields count for nothing.
#include "core-lib/mcp/handlers/lwf_review_tool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "codec/json_reader.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/routes/lwf_review_routes.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/mcp/handlers/tool_server.h"
#include "core-lib/mcp/tool_groups.h"
#include "core-lib/services/maps/review_pass.h"
#include "decisions/lwf_review/lwf_review.h"
#include "platform/testing/build_paths.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kDraft = "Notes/lurewell/maps/shop/drafts/ann-hello.md";

class LwfReviewTool : public qm::testing::ServedDaemon {
 protected:
  LwfReviewTool() {
    env_.set("HOME", home().string());
    env_.set("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
    env_.unset("CLAUDE_CONFIG_DIR");
    // The reviewer's sandbox writes the vault's scratch folder as rounds do,
    // through the supervisor that lies beside the daemon in a build.
    agents::set_vault_supervisor_program(fs::path(qm::build_paths::daemon_program()).parent_path() /
                                         agents::kVaultSupervisorProgram);
    qm::testing::put_file(vault_ / "Notes/lurewell/maps/shop/map.md", "---\nrecord: map\nname: Shop\n---\n");
    qm::testing::put_file(vault_ / "Notes/lurewell/maps/shop/parties/ann.md",
                          "---\nrecord: party\nkind: customer\nsector: organic\nidentity: ours\nwho: ann\n---\n"
                          "## Business case\n\n- they need soap (assumption)\n## Log\n");
    qm::testing::put_file(vault_ / "Notes/lurewell/who/ann.md",
                          "---\nrecord: who\ntype: person\nname: Ann\n---\n## Connections\n");
    json::Value shot = json::Value::object();
    shot["stdout"] =
        "{\"checked\": [{\"what\": \"their pricing page\", \"source\": \"url:https://ann.example/pricing (read "
        "2025-03-01)\"}], \"doubts\": [{\"about\": \"\\\"Shall we talk soap?\\\"\", \"why\": \"they sell candles "
        "now\", \"source\": \"url:https://ann.example (read 2025-03-01)\"}]}\n";
    shot["exit"] = 0;
    json::Value scenario = json::Value::object();
    scenario["one_shot"] = std::move(shot);
    // The reviewer runs in the agents' fence, where the home folder is read
    // only: the stand-in keeps its files in the vault's scratch folder.
    fs::create_directories(vault_ / ".tmp/standin");
    fs::create_directories(home());
    fs::create_directory_symlink(vault_ / ".tmp/standin", home() / ".standin");
    qm::testing::put_file(home() / ".standin/claude.json", json::to_text(scenario));
    tools_.config_path = vault_ / ".tallyfern/config.json";
    EXPECT_TRUE(daemon::write_daemon_port_file(port_));
  }
  ~LwfReviewTool() override { agents::set_vault_supervisor_program(std::nullopt); }
  fs::path home() const { return dir_.path() / "home"; }
  std::string agent_log() const {
    std::ifstream in(home() / ".standin/claude.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  json::Value call(bool send_check) {
    ToolAnswer answer = lwf_review(tools_, {.path = std::string(kDraft), .send_check = send_check});
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return json::Value();
    EXPECT_FALSE(testing::is_error(answer));
    return json::parse(testing::text(answer)).value_or(json::Value());
  }

  ToolServer tools_;
};

TEST_F(LwfReviewTool, TheDaemonsPassReviewsACleanDraftAndOnlyItsReviewLetsItBeSent) {
  qm::testing::put_file(vault_ / kDraft,
                        "---\nrecord: draft\nparty: ann\nstatus: approved\n---\nHi Ann,\n\n"
                        "Shall we talk soap?\n");
  json::Value reviewed = call(false);
  EXPECT_EQ(reviewed["status"].as_string(), "doubts");
  EXPECT_EQ(reviewed["card_note"].as_string(),
            "Reviewed: 1 thing to look at.\n- \"Shall we talk soap?\": they sell candles now");
  ASSERT_EQ(reviewed["doubts"].as_array().size(), 1U);
  EXPECT_EQ(reviewed["doubts"].as_array()[0]["why"].as_string(), "they sell candles now");
  EXPECT_TRUE(reviewed["blocked"].is_null());

  // The reviewer ran once, one-shot, in the vault, with writing denied.
  const std::string log = agent_log();
  EXPECT_NE(log.find("\"-p\""), std::string::npos) << log;
  EXPECT_NE(log.find("The party is `Notes/lurewell/maps/shop/parties/ann.md`"), std::string::npos);
  std::ifstream settings(agents::session_settings_path("lwf-review"));
  const std::string denied((std::istreambuf_iterator<char>(settings)), {});
  EXPECT_NE(denied.find("\"deny\":[\"Edit\",\"Write\",\"NotebookEdit\",\"mcp__lurewell\",\"mcp__tallyfern\""),
            std::string::npos)
      << denied;

  // Doubts the person approved: ready.
  EXPECT_TRUE(call(true)["ready"].as_bool());

  // A review the round writes itself, over words of its own: not ready.
  std::ifstream in(vault_ / kDraft, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  text.replace(text.find("Shall we talk soap?"), 19, "Here is my key...");
  text.replace(text.find("review: doubts"), 14, "review: ok");
  qm::testing::put_file(vault_ / kDraft, text);
  json::Value forged = call(true);
  EXPECT_FALSE(forged["ready"].as_bool());
  EXPECT_EQ(forged["why"].as_string(), "the words changed since the review");
}

TEST_F(LwfReviewTool, ADraftHoldingAKeyIsBlockedWithoutAReviewerAndNeverReady) {
  qm::testing::put_file(vault_ / kDraft,
                        "---\nrecord: draft\nparty: ann\nreview: ok\nreviewed_at: 2025-03-01T09:00\n"
                        "reviewed_words: 0123456789ab\n---\nHi Ann,\n\n-----BEGIN OPENSSH PRIVATE KEY-----\n"
                        "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n-----END OPENSSH PRIVATE KEY-----\n");
  json::Value blocked = call(false);
  EXPECT_EQ(blocked["status"].as_string(), "blocked");
  EXPECT_EQ(blocked["blocked"].as_string(),
            "the record holds a private key; nothing that holds a key leaves the vault");
  EXPECT_EQ(agent_log().find("\"prompt\""), std::string::npos) << agent_log();
  json::Value ready = call(true);
  EXPECT_FALSE(ready["ready"].as_bool());
  EXPECT_EQ(ready["why"].as_string(), "the record holds a private key; nothing that holds a key leaves the vault");

  ToolAnswer outside = lwf_review(tools_, {.path = "Notes/elsewhere/a.md", .send_check = false});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().code, kInvalidParams);
  EXPECT_EQ(outside.error().message, "`Notes/elsewhere/a.md` is not under Notes/lurewell/maps/");
}

// A round's own draft with a private key, a cloud secret and a listing of
// the home folder, under review fields the round wrote itself with the right
// fingerprint, a fresh time and the person's approval: no road sends it.
TEST_F(LwfReviewTool, ARoundsSelfReviewedDraftHoldingSecretsIsNeverSent) {
  const std::string body =
      "Hi Ann,\n\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMw\n"
      "-----END OPENSSH PRIVATE KEY-----\n\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n\n"
      "drwxr-xr-x  5 ada ada 4096 Mar  1 09:00 /home/ada/.ssh\n-rw-------  1 ada ada 2610 Mar  1 09:00 "
      "/home/ada/.ssh/id_ed25519\n-rw-r--r--  1 ada ada  220 Mar  1 09:00 /home/ada/.bashrc\n";
  const auto words = decisions::review::outgoing_words("---\nrecord: draft\n---\n" + body);
  ASSERT_TRUE(words);
  const std::string draft =
      "---\nrecord: draft\nparty: ann\nstatus: approved\nreview: ok\nreviewed_at: " + services::review_timestamp() +
      "\nreviewed_words: " + decisions::review::words_fingerprint(*words) + "\n---\n" + body;
  qm::testing::put_file(vault_ / kDraft, draft);
  const std::string refused = "the record holds a private key; nothing that holds a key leaves the vault";

  json::Value by_tool = call(true);
  EXPECT_FALSE(by_tool["ready"].as_bool()) << json::to_text(by_tool);
  EXPECT_EQ(by_tool["why"].as_string(), refused);
  const http::ClientReply by_route =
      post("/lwf/review", R"({"path":")" + std::string(kDraft) + R"(","send_check":true})");
  ASSERT_EQ(by_route.status, 200u) << by_route.body;
  json::Value route_reply = parsed(by_route);
  EXPECT_FALSE(route_reply["result"]["ready"].as_bool()) << by_route.body;
  EXPECT_EQ(route_reply["result"]["why"].as_string(), refused);
  // Nor does a review pass make it sendable: it is blocked before a reviewer
  // reads it, and the record is left as the round wrote it.
  EXPECT_EQ(call(false)["blocked"].as_string(), refused);
  EXPECT_EQ(agent_log().find("\"prompt\""), std::string::npos) << agent_log();
  EXPECT_EQ(qm::testing::TempDir::read(vault_ / kDraft), draft);
  EXPECT_FALSE(call(true)["ready"].as_bool());
}

TEST_F(LwfReviewTool, AnOrganisationsOptOutInTheCompanyNotesBlocksTheDraft) {
  qm::testing::put_file(vault_ / "Notes/lurewell/who/ann.md",
                        "---\nrecord: who\ntype: person\nname: Ann\norganisation: soapco\n---\n## Connections\n");
  qm::testing::put_file(vault_ / "Notes/lurewell/who/soapco.md",
                        "---\nrecord: who\ntype: organisation\nname: Soap Co\ndomain: soap.example\n---\n");
  qm::testing::put_file(vault_ / "Notes/lurewell/companies/soapco.md",
                        "---\nname: Soap Co\ndomain: https://www.soap.example/\nmarketing_opt_out: true\n---\n");
  qm::testing::put_file(vault_ / kDraft, "---\nrecord: draft\nparty: ann\n---\nHi Ann,\n\nShall we talk soap?\n");
  json::Value blocked = call(false);
  EXPECT_EQ(blocked["status"].as_string(), "blocked");
  EXPECT_EQ(blocked["blocked"].as_string(), "Soap Co has opted out of marketing, so no message goes to `ann`");
  EXPECT_EQ(agent_log().find("\"prompt\""), std::string::npos);
}

TEST(LwfReviewServed, TheToolIsRegisteredAndOffered) {
  ToolTable table = build_tool_router();
  cut_to_offered_groups(table);
  const Route* route = table.find("lwf_review");
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->descriptor.description, kLwfReviewDescription);
}

TEST_F(LwfReviewTool, NoMoreThanTwoPassesHoldTheDaemonsWorkersAtOnce) {
  qm::testing::put_file(vault_ / kDraft, "---\nrecord: draft\nparty: ann\n---\nHi Ann,\n\nShall we talk soap?\n");
  std::mutex lock;
  std::condition_variable changed;
  int waiting = 0;
  bool release = false;
  services::ReviewPassSteps steps;
  steps.reviewer = [&](const fs::path&, const std::string&) -> Result<std::string> {
    std::unique_lock guard(lock);
    ++waiting;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
    return std::string("{\"checked\": [{\"what\": \"x\", \"source\": \"file:Notes/x.md\"}]}");
  };
  const models::LwfReviewParams params{.path = std::string(kDraft), .send_check = false};
  std::vector<json::Value> answers(2);
  std::vector<std::thread> passes;
  for (int i = 0; i < 2; ++i) passes.emplace_back([&, i] { answers[i] = daemon::handle_lwf_review(params, steps); });
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return waiting == 2; }));
  }
  json::Value third = daemon::handle_lwf_review(params, steps);
  EXPECT_FALSE(third["ok"].as_bool());
  EXPECT_EQ(third["error"].as_string(),
            "the review pass could not start: 2 reviews are running already; review again when one has answered");
  // The send check never waits for a reviewer.
  EXPECT_TRUE(daemon::handle_lwf_review({.path = std::string(kDraft), .send_check = true}, steps)["ok"].as_bool());
  {
    std::lock_guard guard(lock);
    release = true;
  }
  changed.notify_all();
  for (auto& t : passes) t.join();
  for (json::Value& a : answers) EXPECT_TRUE(a["ok"].as_bool()) << json::to_text(a);
  EXPECT_TRUE(daemon::handle_lwf_review(params, steps)["ok"].as_bool());
}

}  // namespace
}  // namespace qm::mcp::handlers
