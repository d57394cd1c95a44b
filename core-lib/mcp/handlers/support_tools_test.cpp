// The bug-report and favour tools against the stand-in of the hosted
// services on a loopback port: what is sent, how it is signed, what comes
// back, and who may send at all.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Tool parameters are written as designated initializers: the members left
// out are the parameters a call does not give.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "core-lib/codec/json_reader.h"
#include "core-lib/daemon/support/hosted_services.h"
#include "core-lib/mcp/handlers/support_tools.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core/models/config_codec.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;
using daemon::kHostedServicesUrlVariable;
using daemon::kReportSigningKeyVariable;
using daemon::sign_bug_report;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The stand-in, answering every signed request with `status`.
class HostedStandin {
 public:
  HostedStandin(const fs::path& folder, int status) : port_file_(folder / "port"), log_(folder / "requests.log") {
    fs::create_directories(folder);
    auto child = platform::Child::spawn({.program = qm::build_paths::standin_hosted(),
                                         .args = {port_file_.string(), log_.string(), std::to_string(status)}});
    EXPECT_TRUE(child) << child.error().display();
    if (child) child_.emplace(std::move(*child));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(port_file_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file_) >> port_;
  }
  ~HostedStandin() {
    if (child_) child_->terminate_and_wait(std::chrono::seconds(5));
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<json::Value> requests() const {
    std::vector<json::Value> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line).value());
    return out;
  }

 private:
  fs::path port_file_, log_;
  int port_ = 0;
  std::optional<platform::Child> child_;
};

class SupportTools : public ::testing::Test {
 protected:
  SupportTools() {
    env.unset("QM_UNATTENDED_SESSION");
    env.set(std::string(kReportSigningKeyVariable), std::string(kKey));
    server.config_path = dir / "config.json";
    server.log_path = dir / "logs" / "Tallyfern.log";
    fs::create_directories(dir / "logs");
    std::ofstream(server.log_path) << "line one\nline two\n";
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = (dir / "vault").string();
    config.current_account_token = "secret-token-value";
    EXPECT_TRUE(save_app_config(server.config_path, config));
  }
  json::Value outcome(const ToolAnswer& answer) { return json::parse(text(answer)).value(); }

  qm::testing::ScopedEnv env;
  qm::testing::TempDir dir;
  ToolServer server;
};

TEST_F(SupportTools, ABugReportIsSignedOverTheExactBodyAndCarriesNoSecret) {
  HostedStandin hosted(dir.path(), 201);
  env.set(std::string(kHostedServicesUrlVariable), hosted.url() + "/");

  const std::string preview = text(preview_bug_report(server, {.description = " ", .reporter_email = "  "}));
  EXPECT_NE(preview.find("(preview — fill in your description before submitting)"), std::string::npos);
  EXPECT_NE(preview.find("\"reporter_email\": null"), std::string::npos);
  EXPECT_EQ(preview.find("secret-token-value"), std::string::npos) << preview;
  EXPECT_EQ(preview.find("report_ref"), std::string::npos);

  json::Value first = outcome(submit_bug_report(server, {.description = " It froze ", .follows_report = "abc"}));
  json::Value second = outcome(submit_bug_report(server, {.description = "It froze"}));
  ASSERT_TRUE(first["ok"].as_bool()) << pretty_json(first);
  EXPECT_EQ(first["status"].as_u64(), 201U);
  EXPECT_EQ(first["reference"].as_string(), first["report_ref"].as_string().substr(0, 8));
  EXPECT_EQ(first["report_ref"].as_string().size(), 32U);
  EXPECT_NE(first["report_ref"].as_string(), second["report_ref"].as_string());

  std::vector<json::Value> sent = hosted.requests();
  ASSERT_EQ(sent.size(), 2U);
  for (json::Value& request : sent) {
    EXPECT_TRUE(request["signature_ok"].as_bool());
    EXPECT_EQ(request["path"].as_string(), "/api/bug-reports");
    EXPECT_EQ(request["content_type"].as_string(), "application/json");
    const std::string body = request["body"].as_string();
    EXPECT_EQ(body.find("secret-token-value"), std::string::npos);
    // One byte changed in the body or the time stamp fails the check.
    const std::string stamp = request["timestamp"].as_string();
    EXPECT_EQ(request["signature"].as_string(), sign_bug_report(std::stoull(stamp), body, kKey));
    EXPECT_NE(request["signature"].as_string(), sign_bug_report(std::stoull(stamp) + 1, body, kKey));
    EXPECT_NE(request["signature"].as_string(), sign_bug_report(std::stoull(stamp), body + " ", kKey));
  }
  json::Value body = json::parse(sent[0]["body"].as_string()).value();
  EXPECT_EQ(body["description"].as_string(), "It froze");
  EXPECT_EQ(body["metadata"]["follows_report"].as_string(), "abc");
  EXPECT_EQ(body["metadata"]["report_ref"].as_string(), first["report_ref"].as_string());
  EXPECT_EQ(sent[0]["body"].as_string().find('\n'), std::string::npos);
}

TEST_F(SupportTools, RoundsSendNoReportWithoutApprovalAndNoFavourAtAll) {
  HostedStandin hosted(dir.path(), 201);
  env.set(std::string(kHostedServicesUrlVariable), hosted.url());
  for (std::string who : {"dreamer:", "dreamer:weekly"}) {
    ToolAnswer refused = submit_bug_report(server, {.description = "", .asked_by = who});
    EXPECT_FALSE(is_error(refused));
    EXPECT_TRUE(text(refused).starts_with("Refused: submit_bug_report was called from dreamer context (asked_by=" + who))
        << text(refused);
  }
  EXPECT_EQ(text(submit_bug_report(server, {.description = " ", .asked_by = "dreamer:x", .user_approved = true})),
            "error -32602: description must be a non-empty string");
  for (std::string who : {"Dreamer:x", "dreamer"})
    EXPECT_TRUE(outcome(submit_bug_report(server, {.description = "d", .asked_by = who}))["ok"].as_bool()) << who;

  env.set("QM_UNATTENDED_SESSION", "1");
  EXPECT_TRUE(text(submit_bug_report(server, {.description = "d"})).starts_with("Refused:"));
  EXPECT_TRUE(outcome(submit_bug_report(server, {.description = "d", .user_approved = true}))["ok"].as_bool());
  ToolAnswer favour = send_favour(server, {.kind = "feedback", .text = "Love it"});
  EXPECT_TRUE(is_error(favour));
  EXPECT_TRUE(text(favour).starts_with("Refused: send_favour never runs in an unattended round"));
  EXPECT_EQ(hosted.requests().size(), 3U);
}

TEST_F(SupportTools, AFavourIsSentTrimmedWithItsSevenKeysAndItsOutcomeReported) {
  {
    HostedStandin hosted(dir.path() / ".." / (dir.path().filename().string() + "-ok"), 201);
    env.set(std::string(kHostedServicesUrlVariable), hosted.url());
    EXPECT_EQ(text(send_favour(server, {.kind = "feedback", .text = "  "})), "text cannot be empty");
    EXPECT_TRUE(text(send_favour(server, {.kind = " testimonial ", .text = "Great", .attribution = "  "}))
                    .starts_with("A testimonial needs an attribution choice"));
    json::Value sent = outcome(send_favour(server, {.kind = " Testimonial ", .text = " Great \n"}));
    EXPECT_TRUE(sent["ok"].as_bool());
    EXPECT_EQ(sent["status"].as_u64(), 201U);
    ASSERT_EQ(hosted.requests().size(), 1U);
    json::Value request = hosted.requests()[0];
    EXPECT_EQ(request["path"].as_string(), "/api/user-messages");
    EXPECT_TRUE(request["signature_ok"].as_bool());
    json::Value body = json::parse(request["body"].as_string()).value();
    EXPECT_EQ(body.as_object().size(), 7U);
    EXPECT_EQ(body["kind"].as_string(), "Testimonial");
    EXPECT_EQ(body["text"].as_string(), "Great");
    EXPECT_TRUE(body["reply_to"].is_null());
    EXPECT_TRUE(body["attribution"].is_null());
    fs::remove_all(dir.path() / ".." / (dir.path().filename().string() + "-ok"));
  }
  HostedStandin refusing(dir.path(), 400);
  env.set(std::string(kHostedServicesUrlVariable), refusing.url());
  json::Value rejected = outcome(send_favour(server, {.kind = "feedback", .text = "Hi", .attribution = " Ann "}));
  EXPECT_FALSE(rejected["ok"].as_bool());
  EXPECT_EQ(rejected["status"].as_u64(), 400U);
  EXPECT_EQ(rejected["error"].as_string(), "server returned 400 Bad Request: {\"error\":\"refused\"}");
  EXPECT_EQ(json::parse(refusing.requests()[0]["body"].as_string()).value()["attribution"].as_string(), " Ann ");

  // Nothing listens: the outcome says so and the call itself succeeds.
  env.set(std::string(kHostedServicesUrlVariable), "http://127.0.0.1:1");
  ToolAnswer unreachable = send_favour(server, {.kind = "feedback", .text = "Hi"});
  EXPECT_FALSE(is_error(unreachable));
  json::Value none = outcome(unreachable);
  EXPECT_FALSE(none["ok"].as_bool());
  EXPECT_EQ(none.find("status"), nullptr);
  json::Value report = outcome(submit_bug_report(server, {.description = "d"}));
  EXPECT_TRUE(report["error"].as_string().starts_with("could not reach bug-report endpoint: ")) << pretty_json(report);
  env.unset(std::string(kHostedServicesUrlVariable));
  EXPECT_EQ(outcome(send_favour(server, {.kind = "feedback", .text = "Hi"}))["error"].as_string(),
            "no address of the hosted services is set (QM_HOSTED_SERVICES_URL)");
}

}  // namespace
}  // namespace qm::mcp::handlers
