// The browser check through a real daemon: the progress record of a fresh
// daemon, and a check that ends before any agent session, answered with 200
// and its record and logged under "browser".
#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

class BrowserCheckInTheDaemon : public OnboardedVault {};

TEST_F(BrowserCheckInTheDaemon, ProgressAndAnEarlyOutcome) {
  write_config(true);
  fs::create_directories(photos());
  // No coding agent on the search path: the check cannot reach a session.
  start({}, std::nullopt, {"PATH=/usr/bin:/bin"});
  ASSERT_TRUE(eventually([&] { return listening(0) && port_file(); }, 120s)) << err(0);

  qm::http::ClientReply fresh = call("GET", "/verify/browser/progress");
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.body, R"({"stage":"","running":false})");

  auto reply = qm::http::loopback_request(
      port(),
      qm::http::ClientRequest{
          "POST", "/verify/browser", {{"Content-Type", "application/json"}}, R"({"language":"de"})"},
      120s);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(reply->status, 200) << reply->body;
  qm::json::Value result = qm::json::parse(reply->body).value_or(qm::json::Value());
  ASSERT_TRUE(result.is_object()) << reply->body;
  EXPECT_FALSE(result["ok"].as_bool());
  EXPECT_TRUE(result["latency_ms"].is_number());
  // Without a browser the install fails (this platform installs none); with
  // one, the missing agent ends the check.
  const std::string key = result["key"].as_string();
  EXPECT_TRUE(key == "verify_browser_chrome_failed" || key == "verify_browser_engine_missing") << reply->body;
  EXPECT_TRUE(eventually([&] { return has(0, "verify browser: "); })) << err(0);

  qm::http::ClientReply after = call("GET", "/verify/browser/progress");
  EXPECT_EQ(after.body, R"({"stage":"","running":false})");
}

}  // namespace
}  // namespace daemon_process
