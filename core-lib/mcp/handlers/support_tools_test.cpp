// The bug-report and favour tools: the preview sends nothing, and a
// submission from the tool server (which runs inside the agents' sandbox)
// is held by the daemon on a card; the stand-in of the hosted services
// receives nothing until the person sends it from that card.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Tool parameters are written as designated initializers: the members left
// out are the parameters a call does not give.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/routes/leaving_routes.h"
#include "core-lib/daemon/support/leaving_sends.h"
#include "core-lib/daemon/support/testing_hosted.h"
#include "core-lib/mcp/handlers/support_tools.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/persons_answer.h"
#include "base/testing/http_test_server.h"
#include "core/models/config_codec.h"
#include "core/models/daemon_status.h"
#include "decisions/card_frontmatter.h"
#include "platform/sha256.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using daemon::kHostedServicesUrlVariable;
using daemon::kReportSigningKeyVariable;
using testing::is_error;
using testing::text;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The daemon of the vault as the tool server reaches it: its status names
// the vault, and its data-leaving routes are the real ones.
qm::testing::HttpTestServer leaving_daemon(const std::string& vault) {
  return qm::testing::HttpTestServer([vault](const qm::testing::TestRequest& r) {
    if (r.target == "/status") {
      models::DaemonStatus status;
      status.vault_path = vault;
      return qm::testing::Reply::make(200, {{"Content-Type", "application/json"}}, codec::to_json_text(status));
    }
    http::Reply answer = http::Reply::text("no such route", 404);
    if (r.target == "/leaving/bug-report") {
      if (auto body = codec::read_from_text<models::SubmitBugReportParams>(r.body))
        answer = daemon::handle_leaving_bug_report(*body);
    } else if (r.target == "/leaving/favour") {
      if (auto body = codec::read_from_text<models::SendFavourParams>(r.body))
        answer = daemon::handle_leaving_favour(*body);
    }
    return qm::testing::Reply::make(static_cast<int>(answer.status), {{"Content-Type", "application/json"}},
                                    answer.body);
  });
}

class SupportTools : public ::testing::Test {
 protected:
  SupportTools() {
    env.unset("QM_UNATTENDED_SESSION");
    env.set(std::string(kReportSigningKeyVariable), std::string(kKey));
    env.set(std::string(kHostedServicesUrlVariable), hosted.url());
    env.set("QM_CONFIG_DIR", (dir / "settings").string());
    env.set("XDG_CACHE_HOME", (dir / "cache").string());
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    config::invalidate_config_cache();
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = vault.string();
    config.active_identity_id = "me";
    config.current_account_token = "secret-token-value";
    EXPECT_TRUE(config::save_config_and_refresh_cache(config));
    server.config_path = dir / "settings" / "config.json";
    server.log_path = dir / "logs" / "Tallyfern.log";
    fs::create_directories(dir / "logs");
    std::ofstream(server.log_path) << "line one\nline two\n";
  }
  ~SupportTools() override { config::invalidate_config_cache(); }
  json::Value outcome(const ToolAnswer& answer) { return json::parse(text(answer)).value(); }
  fs::path card_of(const json::Value& pending) {
    return vault / "Registry" / "me" / "questions" / (pending.find("card")->as_string() + ".md");
  }

  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  qm::testing::HostedStandin hosted{dir.path() / "hosted", 201, std::string(kKey)};
  fs::path vault = dir.path() / "vault";
  ToolServer server;
};

TEST_F(SupportTools, ThePreviewShowsThePayloadWithoutSecretsAndSendsNothing) {
  const std::string preview = text(preview_bug_report(server, {.description = " ", .reporter_email = "  "}));
  EXPECT_NE(preview.find("(preview — fill in your description before submitting)"), std::string::npos);
  EXPECT_NE(preview.find("\"reporter_email\": null"), std::string::npos);
  EXPECT_EQ(preview.find("secret-token-value"), std::string::npos) << preview;
  EXPECT_EQ(preview.find("report_ref"), std::string::npos);
  EXPECT_TRUE(hosted.requests().empty());
}

TEST_F(SupportTools, ARoundsReportIsPendingOnACardAndLeavesOnlyOnThePersonsSend) {
  qm::testing::HttpTestServer daemon = leaving_daemon(vault.string());
  ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));
  env.set("QM_UNATTENDED_SESSION", "1");

  EXPECT_EQ(text(submit_bug_report(server, {.description = " ", .asked_by = "dreamer:x", .user_approved = true})),
            "error -32602: description must be a non-empty string");
  // The agent's own "approval" changes nothing: every call waits.
  std::vector<json::Value> pending;
  for (std::optional<bool> approved : {std::optional<bool>(), std::optional<bool>(true)}) {
    ToolAnswer answer = submit_bug_report(server, {.description = " It froze ",
                                                   .asked_by = "dreamer:weekly",
                                                   .user_approved = approved,
                                                   .follows_report = "abc"});
    ASSERT_FALSE(is_error(answer)) << text(answer);
    pending.push_back(outcome(answer));
    EXPECT_TRUE(pending.back()["pending"].as_bool()) << text(answer);
    EXPECT_TRUE(fs::exists(card_of(pending.back())));
  }
  EXPECT_NE(pending[0]["card"].as_string(), pending[1]["card"].as_string());
  EXPECT_TRUE(hosted.requests().empty());

  // The card shows what would leave; the person's Send sends those bytes.
  const fs::path card = card_of(pending[1]);
  const std::string shown = file_text(card);
  EXPECT_EQ(decisions::frontmatter_field(shown, "leaving_sha256"), pending[1]["preview_sha256"].as_string());
  EXPECT_NE(shown.find("\"description\": \"It froze\""), std::string::npos);
  EXPECT_NE(shown.find("\"follows_report\": \"abc\""), std::string::npos);
  EXPECT_EQ(shown.find("secret-token-value"), std::string::npos);
  ASSERT_TRUE(services::record_persons_answer(vault, card, daemon::kSendAnswer, "app"));
  ASSERT_TRUE(daemon::send_on_the_persons_answer(vault, card));
  std::vector<json::Value> sent = hosted.requests();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["path"].as_string(), "/api/bug-reports");
  EXPECT_TRUE(sent[0]["signature_ok"].as_bool());
  EXPECT_EQ(platform::sha256_hex(sent[0]["body"].as_string()), pending[1]["preview_sha256"].as_string());
}

TEST_F(SupportTools, AFavourIsCheckedThenPendingOnACardWithItsSevenKeys) {
  EXPECT_EQ(text(send_favour(server, {.kind = "feedback", .text = "  "})), "text cannot be empty");
  EXPECT_TRUE(text(send_favour(server, {.kind = " testimonial ", .text = "Great", .attribution = "  "}))
                  .starts_with("A testimonial needs an attribution choice"));
  // No daemon of this vault: the tool says so, and nothing is sent.
  ASSERT_TRUE(daemon::write_daemon_port_file(1));
  ToolAnswer unreachable = send_favour(server, {.kind = "feedback", .text = "Hi"});
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().message.starts_with("No Tallyfern daemon answered")) << unreachable.error().message;

  qm::testing::HttpTestServer daemon = leaving_daemon(vault.string());
  ASSERT_TRUE(daemon::write_daemon_port_file(daemon.port()));
  json::Value pending =
      outcome(send_favour(server, {.kind = " Testimonial ", .text = " Great \n", .attribution = " Ann "}));
  ASSERT_TRUE(pending["pending"].as_bool()) << json::to_text(pending);
  EXPECT_TRUE(hosted.requests().empty());
  const fs::path card = card_of(pending);
  ASSERT_TRUE(services::record_persons_answer(vault, card, daemon::kSendAnswer, "app"));
  ASSERT_TRUE(daemon::send_on_the_persons_answer(vault, card));
  ASSERT_EQ(hosted.requests().size(), 1U);
  json::Value request = hosted.requests()[0];
  EXPECT_EQ(request["path"].as_string(), "/api/user-messages");
  json::Value body = json::parse(request["body"].as_string()).value();
  EXPECT_EQ(body.as_object().size(), 7U);
  EXPECT_EQ(body["kind"].as_string(), "Testimonial");
  EXPECT_EQ(body["text"].as_string(), "Great");
  EXPECT_EQ(body["attribution"].as_string(), " Ann ");
  EXPECT_TRUE(body["reply_to"].is_null());
}

}  // namespace
}  // namespace qm::mcp::handlers
