// Requests to the vault's daemon against a small HTTP server that answers
// as the daemon's local-model routes do.
#include "core-lib/mcp/handlers/daemon_requests.h"

#include <gtest/gtest.h>

#include "core-lib/mcp/handlers/testing_answers.h"
#include "base/testing/http_test_server.h"

namespace qm::mcp::handlers {
namespace {

using qm::testing::HttpTestServer;
using qm::testing::Reply;
using qm::testing::TestRequest;
using testing::is_error;
using testing::text;

TEST(DaemonRequests, SendsGetOrPostAndShapesTheAnswer) {
  HttpTestServer daemon([](const TestRequest& r) {
    if (r.target == "/local-llm") return Reply::make(200, {}, R"({"b":1,"a":{"loaded":true}})");
    if (r.target == "/local-llm/unload")
      return Reply::make(200, {}, r.method + " " + r.header("content-type") + " " + r.body);
    if (r.target == "/old") return Reply::make(404, {}, "");
    return Reply::make(500, {}, "model busy");
  });
  const auto ask = [&](std::string_view method, const std::string& path, std::optional<json::Value> body = {}) {
    return local_llm_answer(send_daemon_json_request(daemon.url(path), method, body, kDaemonRequestTimeout));
  };
  // Keys sorted, two-space indent.
  EXPECT_EQ(text(ask("GET", "/local-llm")), "{\n  \"a\": {\n    \"loaded\": true\n  },\n  \"b\": 1\n}");
  // Any method but GET is a POST with a JSON body, {} when none; a body that
  // is not JSON comes back as a JSON string.
  EXPECT_EQ(text(ask("DELETE", "/local-llm/unload")), R"("POST application/json {}")");
  EXPECT_EQ(text(ask("POST", "/local-llm/unload", json::parse(R"({"model":"x"})").value())),
            R"("POST application/json {\"model\":\"x\"}")");
  EXPECT_EQ(text(ask("GET", "/old")),
            "This app's daemon has no /local-llm routes: it is older than the local-model idle unload.");
  EXPECT_TRUE(is_error(ask("GET", "/old")));
  EXPECT_EQ(text(ask("GET", "/other")), "The app answered 500: model busy");

  const std::string dead = "http://127.0.0.1:1/local-llm";
  const auto unreachable = local_llm_answer(send_daemon_json_request(dead, "GET", std::nullopt, kDaemonRequestTimeout));
  EXPECT_TRUE(is_error(unreachable));
  EXPECT_TRUE(text(unreachable).starts_with("The app is not answering at " + dead + ": ")) << text(unreachable);
  EXPECT_TRUE(text(unreachable).ends_with(". Is it running?"));
}

TEST(DaemonRequests, NamesTheProductInTheDaemonError) {
  EXPECT_EQ(
      daemon_error_text(),
      "No Tallyfern daemon answered for this vault within 5 seconds. Either Tallyfern is not open (`quillmoor_daemon "
      "app start`), or it is busy: try again in a moment. If Tallyfern is running in another linux account, "
      "its daemon serves that account's vault and cannot be used from here.");
}

}  // namespace
}  // namespace qm::mcp::handlers
