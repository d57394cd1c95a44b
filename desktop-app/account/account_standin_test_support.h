// Test support: the account service's stand-in on a loopback port, named by
// the settings the desktop reads, its script, the requests it received, and
// the account's process-wide states emptied before and after.
//
//   AccountStandinRun service(dir / "account");
//   service.script(R"({"code":"424242","expires_in":3600})");
//   service.sign_in();
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/testing/recording_standin.h"
#include "desktop-app/account/account_signin.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"

namespace qm::desktop {

inline constexpr std::string_view kStandinClientKey = "eyJhbGciOiJIUzI1NiJ9.client.key";

inline void reset_account_states(AccountState& state) {
  delete_stored_sign_in();
  *state.tokens.lock() = std::nullopt;
  *state.session.lock() = AccountSession{};
}

class AccountStandinRun {
 public:
  explicit AccountStandinRun(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    script(R"({"code":"424242","expires_in":3600})");
    platform::SpawnOptions options;
    options.program = build_paths::standin_account();
    options.args = {(folder_ / "port").string(), (folder_ / "script.json").string(),
                    (folder_ / "requests.log").string()};
    service_.emplace(options, folder_ / "port", folder_ / "requests.log");
    env_.set("QM_ACCOUNT_TALLYFERN_URL", service_->url());
    env_.set("QM_ACCOUNT_TALLYFERN_KEY", std::string(kStandinClientKey));
    reset_account_states(state_);
  }
  ~AccountStandinRun() { reset_account_states(state_); }
  AccountState& state() { return state_; }

  // The script, with the client key the service accepts put in front.
  void script(std::string text) {
    text.replace(0, 1, std::string(R"({"apikey":")") + std::string(kStandinClientKey) + "\",");
    std::ofstream(folder_ / "script.json", std::ios::trunc) << text;
  }
  std::vector<json::Value> requests() const { return service_->requests(); }
  static std::string body_of(const json::Value& request) {
    return std::string(request.find("body")->as_string().view());
  }
  void sign_in() {
    ASSERT_TRUE(account_send_code(state_, "ada@example.com"));
    ASSERT_TRUE(account_verify(state_, "ada@example.com", "424242"));
  }

 private:
  AccountState state_;
  std::filesystem::path folder_;
  qm::testing::ScopedEnv env_;
  std::optional<qm::testing::RecordingStandin> service_;
};

}  // namespace qm::desktop
