// The onboarding engine check and the support routes through a real daemon:
// the stand-in coding agent answers the check, the stand-in of the hosted
// services receives the bug reports, and the logs route reads the log folder.
#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "base/paths.h"
#include "daemon-program/daemon_process_fixture.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace daemon_process {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class SupportInTheDaemon : public OnboardedVault {
 protected:
  void SetUp() override {
    OnboardedVault::SetUp();
    write_config(true);
    fs::create_directories(photos());
  }
  void TearDown() override {
    if (hosted_) hosted_->terminate_and_wait(5s);
    OnboardedVault::TearDown();
  }
  // The stand-in agent's one-shot answer.
  void agent_answers(const std::string& out, int code) {
    // The agent's sandbox shows nothing of the home folder: the stand-in's
    // scenario lives in the daemon's log folder, which the sandbox shows,
    // and ~/.standin leads there; the stand-in logs in its round's own log
    // folder, the one place of the log folder the sandbox writes.
    const fs::path standin = dir_ / "data" / qm::base::app_display_name() / "Logs" / "standin";
    fs::create_directories(standin);
    fs::create_directories(dir_ / "home");
    if (!fs::is_symlink(dir_ / "home" / ".standin")) fs::create_directory_symlink(standin, dir_ / "home" / ".standin");
    qm::json::Value shot = qm::json::Value::object();
    shot["stdout"] = out;
    shot["exit"] = code;
    qm::json::Value scenario = qm::json::Value::object();
    scenario["one_shot"] = std::move(shot);
    scenario["log"] = "round";
    std::ofstream(dir_ / "home" / ".standin" / "claude.json", std::ios::trunc) << qm::json::to_text(scenario);
    // Claude Code has had its own first run here, in the rounds' own folder.
    fs::create_directories(vault() / ".tallyfern" / "claude");
    std::ofstream(vault() / ".tallyfern" / "claude" / ".claude.json", std::ios::trunc)
        << R"({"hasCompletedOnboarding":true})";
  }
  // The hosted services' stand-in answering every report with `status`.
  std::string start_hosted(int status) {
    const fs::path port_file = dir_ / "hosted.port";
    qm::platform::SpawnOptions options;
    options.program = qm::build_paths::standin_hosted();
    options.args = {port_file.string(), (dir_ / "hosted.log").string(), std::to_string(status)};
    options.env = {{"QM_REPORT_SIGNING_KEY", std::string(kKey)}};
    auto child = qm::platform::Child::spawn(options);
    EXPECT_TRUE(child) << child.error().display();
    if (child) hosted_.emplace(std::move(*child));
    EXPECT_TRUE(eventually([&] { return !slurp(port_file).empty(); }));
    return "http://127.0.0.1:" + std::to_string(std::stoi(slurp(port_file)));
  }
  std::vector<qm::json::Value> hosted_requests() const {
    std::vector<qm::json::Value> out;
    std::istringstream in(slurp(dir_ / "hosted.log"));
    for (std::string line; std::getline(in, line);) out.push_back(qm::json::parse(line).value());
    return out;
  }
  void start_daemon(std::vector<std::string> env) {
    env.insert(env.end(), fast_.begin(), fast_.end());
    env.push_back("PATH=" + std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
    start({}, std::nullopt, env);
    ASSERT_TRUE(eventually([&] { return listening(0) && port_file(); }, 120s)) << err(0);
  }
  qm::json::Value post(const std::string& target, const std::string& body, int expect = 200) {
    auto r = qm::http::loopback_request(
        port(), qm::http::ClientRequest{"POST", target, {{"Content-Type", "application/json"}}, body}, 120s);
    EXPECT_TRUE(r) << r.error().display();
    if (!r) return {};
    EXPECT_EQ(r->status, expect) << r->body;
    return qm::json::parse(r->body).value_or(qm::json::Value());
  }
  qm::json::Value get(const std::string& target) {
    qm::http::ClientReply r = call("GET", target);
    EXPECT_EQ(r.status, 200) << r.body;
    return qm::json::parse(r.body).value_or(qm::json::Value());
  }

  std::optional<qm::platform::Child> hosted_;
};

TEST_F(SupportInTheDaemon, TheEngineCheckAsksTheAgentAndRecordsTheOutcome) {
  agent_answers("4", 0);
  start_daemon({});
  if (HasFatalFailure()) return;
  qm::json::Value passed = post("/verify/engine", "");
  EXPECT_TRUE(passed["ok"].as_bool());
  EXPECT_EQ(passed["key"].as_string(), "verify_engine_ok");
  EXPECT_EQ(passed["text"].as_string(), "4");
  EXPECT_TRUE(eventually([&] { return has(0, "verify engine: passed in "); })) << err(0);

  agent_answers("5", 0);
  qm::json::Value failed = post("/verify/engine", "{\"ignored\": true}");
  EXPECT_FALSE(failed["ok"].as_bool());
  EXPECT_EQ(failed["key"].as_string(), "verify_engine_no_answer");
  EXPECT_EQ(failed["message"].as_string(), "The engine didn't answer.");
  EXPECT_TRUE(eventually([&] { return has(0, "verify engine: failed after "); })) << err(0);
}

// The settings name a speech model this build's engine cannot run (the
// default one): the daemon transcribes with the shipped model, and so does
// its check.
TEST_F(SupportInTheDaemon, TheTranscriptionCheckTriesTheModelTheDaemonTranscribesWith) {
  start_daemon({});
  if (HasFatalFailure()) return;
  qm::json::Value r = post("/verify/transcribe", "{}");
  EXPECT_TRUE(r["ok"].as_bool()) << qm::json::to_text(r);
  EXPECT_EQ(r["message"].as_string(), "Transcription works");
  EXPECT_EQ(r["model"].as_string(), "pocketsphinx-en-us");
  EXPECT_FALSE(r["text"].as_string().empty());
}

TEST_F(SupportInTheDaemon, BugReportsArePreviewedAndSignedWithTheirReference) {
  const std::string url = start_hosted(201);
  start_daemon({"QM_HOSTED_SERVICES_URL=" + url, "QM_REPORT_SIGNING_KEY=" + std::string(kKey)});
  if (HasFatalFailure()) return;

  qm::json::Value preview = get("/bug-report/preview");
  ASSERT_TRUE(preview["ok"].as_bool()) << qm::json::to_text(preview);
  qm::json::Value bundle = preview["preview"];
  EXPECT_EQ(bundle.find("description")->as_string(), "(preview \u2014 fill in your description before submitting)");
  EXPECT_TRUE(bundle.find("install_id")->is_string());
  EXPECT_FALSE(bundle.find("git_commit")->as_string().empty());
  EXPECT_EQ(bundle.find("metadata")->find("report_ref"), nullptr);
  EXPECT_EQ(bundle.find("metadata")->find("registry_stats_markdown")->as_string().substr(0, 11), "### By type");

  qm::json::Value sent = post("/bug-report/submit", "{}");
  ASSERT_TRUE(sent["ok"].as_bool()) << qm::json::to_text(sent);
  EXPECT_EQ(sent["status"].as_u64(), 201u);
  EXPECT_EQ(sent["report_ref"].as_string().size(), 32u);
  EXPECT_EQ(sent["reference"].as_string(), sent["report_ref"].as_string().substr(0, 8));
  qm::json::Value chosen = post("/bug-report/submit", R"({"report_ref": "  r-1 ", "reporter_email": "  "})");
  EXPECT_EQ(chosen["reference"].as_string(), "r-1");

  std::vector<qm::json::Value> requests = hosted_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0]["signature_ok"].as_bool());
  qm::json::Value body = qm::json::parse(requests[0]["body"].as_string()).value();
  EXPECT_EQ(body["description"].as_string(), "(user did not enter a description)");
  EXPECT_EQ(body["metadata"]["report_ref"].as_string(), sent["report_ref"].as_string());
  EXPECT_TRUE(body["reporter_email"].is_null());
  EXPECT_TRUE(body["metadata"]["screenshot_jpeg_base64"].is_null());
  EXPECT_EQ(qm::json::parse(requests[1]["body"].as_string()).value()["metadata"]["report_ref"].as_string(), "r-1");

  // A body that is not JSON is refused before anything is built or sent.
  auto refused = qm::http::loopback_request(
      port(), qm::http::ClientRequest{"POST", "/bug-report/submit", {{"Content-Type", "application/json"}}, "nope"},
      30s);
  ASSERT_TRUE(refused);
  EXPECT_GE(refused->status, 400);
  EXPECT_LT(refused->status, 500);
  EXPECT_EQ(hosted_requests().size(), 2u);
}

TEST_F(SupportInTheDaemon, TheLogsRouteClampsItsCountAndNamesAMissingLog) {
  start_daemon({});
  if (HasFatalFailure()) return;
  qm::json::Value logs = get("/logs?lines=3");
  EXPECT_TRUE(logs["ok"].as_bool());
  EXPECT_EQ(logs["lines_requested"].as_u64(), 10u);
  EXPECT_EQ(get("/logs?lines=999999")["lines_requested"].as_u64(), 5000u);
  EXPECT_EQ(get("/logs")["lines_requested"].as_u64(), 200u);
  qm::json::Value app = logs["app_log"];
  EXPECT_TRUE(app["path"].as_string().ends_with("/Tallyfern.log"));
  EXPECT_TRUE(app["tail"].as_string().starts_with("(NO LOG FILE at " + app["path"].as_string()));
  EXPECT_TRUE(app["total_lines"].is_null());
  EXPECT_EQ(call("GET", "/logs?lines=-1").status, 400);
}

}  // namespace
}  // namespace daemon_process
