#include "desktop-app/account/data_session.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

#include <sstream>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/maps/company_data_session.h"
#include "desktop-app/account/account_standin_test_support.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/testing/served_vault_test_support.h"

namespace qm::desktop {
namespace {

TEST(DataSessionRules, WhatEachRunDoes) {
  struct Case {
    const char* daemon;
    bool signed_in, due, unchanged;
    SessionStep step;
  } cases[] = {
      {R"({"reads_company_db":false,"has_session":true,"wants_refresh":true})", true, true, false,
       SessionStep::nothing},
      {"[]", true, true, false, SessionStep::nothing},
      {R"({"reads_company_db":true,"has_session":true})", false, false, true, SessionStep::tell_signed_out},
      {R"({"reads_company_db":true,"has_session":false})", false, true, true, SessionStep::nothing},
      {R"({"reads_company_db":true,"has_session":true,"wants_refresh":true})", true, false, true,
       SessionStep::refresh_then_hand},
      {R"({"reads_company_db":true,"has_session":true})", true, true, true, SessionStep::refresh_then_hand},
      {R"({"reads_company_db":true,"has_session":true})", true, false, true, SessionStep::nothing},
      {R"({"reads_company_db":true,"has_session":true})", true, false, false, SessionStep::hand_as_is},
      {R"({"reads_company_db":true,"has_session":false})", true, false, true, SessionStep::hand_as_is},
      {R"({"reads_company_db":"true","has_session":false})", true, true, true, SessionStep::nothing},
  };
  for (const auto& c : cases) {
    // A reply that is not the daemon's record is not acted on.
    auto state = codec::read_from_text<models::DataSessionReply>(c.daemon);
    const SessionStep step =
        state ? decide_session_step(*state, c.signed_in, c.due, c.unchanged) : SessionStep::nothing;
    EXPECT_EQ(step, c.step) << c.daemon;
  }
  EXPECT_EQ(iso_utc_of(1767225600), "2026-01-01T00:00:00Z");
  EXPECT_EQ(json::to_text(codec::to_json_value(data_session_body({"t", 1767225600}, std::string("firm-1")))),
            R"({"access_token":"t","expires_at":"2026-01-01T00:00:00Z","workspace_id":"firm-1"})");
  EXPECT_EQ(json::to_text(codec::to_json_value(data_session_body({"t", std::nullopt}, std::nullopt))),
            R"({"access_token":"t"})");
}

// The real daemon's route, the account service's stand-in.
class DataSessionHandOver : public ServedVault {
 protected:
  DataSessionHandOver() {
    services::clear_company_data_session();
    forget_last_handed_workspace(last_);
  }
  ~DataSessionHandOver() override {
    services::clear_company_data_session();
    forget_last_handed_workspace(last_);
  }
  LastHandedState last_;
  std::size_t log_count(std::string_view text) const {
    std::ifstream in(app_log_path());
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
  }
  AccountStandinRun service_{dir_.path() / "account"};
};

TEST_F(DataSessionHandOver, HandsTheTokenOverRefreshingOnlyWhenDueAndTellsASignOut) {
  service_.sign_in();
  // Signed in, token good for an hour, daemon without a session: handed as it is.
  hand_data_session_to_daemon(service_.state(), last_);
  auto session = services::current_company_data_session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->access_token, "at-1");
  ASSERT_TRUE(session->expires_at);
  EXPECT_EQ(service_.requests().size(), 2u) << "no refresh";
  // The daemon holds it and the workspace is unchanged: nothing more is sent.
  const auto generation = session->generation;
  hand_data_session_to_daemon(service_.state(), last_);
  EXPECT_EQ(services::current_company_data_session()->generation, generation);
  EXPECT_EQ(log_count("handed the session to the daemon"), 1u);

  // The daemon asks for a fresh token: refreshed, then handed over.
  services::request_company_session_refresh();
  hand_data_session_to_daemon(service_.state(), last_);
  EXPECT_EQ(services::current_company_data_session()->access_token, "at-2");
  EXPECT_EQ(service_.requests().size(), 3u);
  EXPECT_EQ(log_count("handed the session to the daemon"), 1u) << "logged once in ten minutes";

  // A refused refresh: logged, the daemon keeps what it had.
  service_.script(R"({"queue":[{"status":400,"body":"{\"error_description\":\"Invalid Refresh Token\"}"}]})");
  services::request_company_session_refresh();
  hand_data_session_to_daemon(service_.state(), last_);
  EXPECT_EQ(services::current_company_data_session()->access_token, "at-2");
  EXPECT_EQ(log_count("data session: could not refresh the token: Invalid Refresh Token"), 1u);

  // Signed out: the daemon is told once, then left alone.
  forget_account_sign_in(service_.state());
  hand_data_session_to_daemon(service_.state(), last_);
  EXPECT_FALSE(services::current_company_data_session());
  const std::string state = get("/lwf/data-session").body;
  EXPECT_NE(state.find(R"("has_session":false)"), std::string::npos) << state;
}

TEST_F(DataSessionHandOver, NoDaemonOrNoTokenMeansSilence) {
  std::filesystem::remove(port_file_);
  service_.sign_in();
  hand_data_session_to_daemon(service_.state(), last_);
  EXPECT_FALSE(services::current_company_data_session());
  EXPECT_EQ(service_.requests().size(), 2u) << "no refresh without a daemon to hand it to";
}

}  // namespace
}  // namespace qm::desktop
