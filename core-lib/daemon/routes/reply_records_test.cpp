// The daemon's replies read back as the records their routes declare, and
// written from those records as the daemon wrote them: a caller that reads a
// route's record gets every key the daemon sent, and nothing is refused.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/routes/agent_account_routes.h"
#include "core-lib/daemon/routes/growth_map_routes.h"
#include "core-lib/daemon/routes/obsidian_routes.h"
#include "core-lib/daemon/routes/prerequisites_routes.h"
#include "core-lib/daemon/routes/setup_routes.h"
#include "core-lib/daemon/routes/speech_model_routes.h"
#include "core-lib/services/testing/identity_vault.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {
namespace {

namespace routes = models::routes;

// Reads the reply as the route's record; the record written again must be
// the reply, key for key (and, for a reply written in field order, byte for
// byte).
template <class Reply>
void expect_as(std::string_view what, const std::string& reply, bool in_field_order) {
  auto read = codec::read_from_text<Reply>(reply);
  ASSERT_TRUE(read) << what << ": " << read.error().display() << "\n" << reply;
  if (in_field_order) {
    EXPECT_EQ(codec::to_json_text(*read), reply) << what;
  } else {
    auto value = json::parse(reply);
    ASSERT_TRUE(value) << what;
    EXPECT_EQ(json::to_text(codec::to_json_value(*read)), json::to_text(*value)) << what;
  }
}

template <class Route>
void expect_record(const Route&, std::string_view what, const std::string& reply, bool in_field_order) {
  expect_as<typename Route::ReplyRecord>(what, reply, in_field_order);
}

class ReplyRecords : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    // The agents' files are looked for in the test's own home.
    env_.set("HOME", (dir_ / "home").string());
    env_.set("CLAUDE_CONFIG_DIR", (dir_ / "home" / ".claude").string());
    env_.set("CODEX_HOME", (dir_ / "home" / ".codex").string());
  }
};

TEST_F(ReplyRecords, EachReplyIsItsRoutesRecord) {
  configure();
  const std::string sets =
      json::to_text(handle_sets_post({.name = "Rovu", .list = std::nullopt}, base::Edition::Hearthly));
  ASSERT_NE(sets.find(R"("ok":true)"), std::string::npos) << sets;
  expect_record(routes::kAddSet, "add set", sets, false);
  const std::string week = handle_week_setup(base::Edition::Hearthly);
  ASSERT_NE(week.find(R"("ok":true)"), std::string::npos) << week;
  expect_record(routes::kWeekSetup, "week set-up", week, true);
  expect_record(routes::kWeekSetup, "week set-up again", handle_week_setup(base::Edition::Hearthly), true);
  expect_record(routes::kObsidianStatusView, "notes plug-in", handle_obsidian_status(), true);
  expect_record(routes::kClaudePrepare, "prepare", json::to_text(handle_claude_prepare()), false);
  expect_record(routes::kAgentEnginesView, "engines", json::to_text(handle_agent_engines()), false);
  expect_record(routes::kAgentAccountView, "account signed out", json::to_text(handle_agent_account()), false);
  expect_record(routes::kAgentSetupStateView, "setup state", json::to_text(handle_agent_setup_state()), false);
  expect_record(routes::kConsentView, "consent", json::to_text(handle_consent()), false);
  expect_record(routes::kPrerequisitesView, "prerequisites", json::to_text(handle_prerequisites()), false);
  expect_record(routes::kModelsWhisperStatusView, "speech model", handle_models_whisper_status().body, false);
  expect_record(routes::kLwfDataSessionView, "data session", json::to_text(handle_lwf_data_session_get()), false);
  models::DataSessionBody session;
  session.access_token = "t";
  session.expires_at = "2030-01-01T00:00:00Z";
  const std::string handed = json::to_text(handle_lwf_data_session_post(codec::to_json_value(session)));
  models::DataSessionBody signed_out;
  signed_out.signed_out = true;
  (void)handle_lwf_data_session_post(codec::to_json_value(signed_out));
  ASSERT_NE(handed.find(R"("expires_at":"2030-01-01T00:00:00Z")"), std::string::npos) << handed;
  expect_record(routes::kDataSession, "data session handed over", handed, false);
}

}  // namespace
}  // namespace qm::daemon
