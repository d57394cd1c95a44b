// The sessions screen's commands through the dispatcher, against a daemon
// stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/test_app.h"

namespace qm::desktop {
namespace {

class SessionCommands : public ::testing::Test, protected TestApp<> {
 protected:
  // "ok <json>" or "err <text>".
  std::string call(std::string name) {
    auto [ok, text] = call_command(dispatcher, std::move(name));
    return (ok ? "ok " : "err ") + text;
  }

  // A daemon whose agent is installed, signed in or not, and that counts the
  // sessions it is asked to start.
  std::unique_ptr<fakes::FakeDaemon> daemon(bool signed_in) {
    http::Router routes;
    EXPECT_TRUE(routes.add(http::Method::get, "/prerequisites", {[](http::Request&) {
                             return http::Reply::json(
                                 R"({"tools":[{"id":"claude","label":"Claude Code","status":"installed"}]})");
                           }}));
    const std::string state = std::string(R"({"file_present":true,"onboarding_complete":true,"oauth_present":)") +
                              (signed_in ? "true}" : "false}");
    EXPECT_TRUE(routes.add(http::Method::get, "/agent/setup-state",
                           {[state](http::Request&) { return http::Reply::json(state); }}));
    EXPECT_TRUE(routes.add(http::Method::post, "/dreamer/sessions/start",
                           {[this](http::Request&) {
                              starts_.fetch_add(1);
                              return http::Reply::json(R"({"ok":true,"session":"tf-yours-v00000000-1"})");
                            },
                            http::BodyUse::json}));
    auto d = std::make_unique<fakes::FakeDaemon>(std::move(routes));
    d->serve_open_vault();
    return d;
  }

  fakes::ChosenVault vault_;
  Dispatcher dispatcher{app};
  std::atomic<int> starts_{0};
};

TEST_F(SessionCommands, StartSaysWhyNothingCanRunAndStartsNothing) {
  {
    auto signed_out = daemon(false);
    EXPECT_EQ(call("session_start"), "err Claude Code is not signed in, so nothing can run.");
    EXPECT_EQ(starts_.load(), 0);
  }
  auto signed_in = daemon(true);
  EXPECT_EQ(call("session_start"), R"(ok "tf-yours-v00000000-1")");
  EXPECT_EQ(starts_.load(), 1);
}

}  // namespace
}  // namespace qm::desktop
