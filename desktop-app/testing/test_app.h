// Test support: the application's managed state over a shell of the test's
// choosing (NullShell unless named), as main.cpp builds it, for a fixture
// to inherit or a test to hold.
//
//   class MyTest : public ::testing::Test, protected TestApp<> {
//     Dispatcher dispatcher{app};
//   };
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "core-lib/runtime/async.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/shell/null_shell.h"

namespace qm::desktop {

template <class ShellType = NullShell>
struct TestApp {
  ShellType shell;
  runtime::Runtime rt{2};
  daemon::Owned owned;
  pty::Session session;
  tray::Shown shown;
  AppContext app{shell, rt, owned, session, shown, "Tallyfern"};
};

// One call of the page through the dispatcher, from the window "main":
// (resolved, the reply's text or the error). A late second answer is
// dropped; no answer within `limit` fails the test.
inline std::pair<bool, std::string> call_command(Dispatcher& dispatcher, std::string name, std::string json = "{}",
                                                 std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  Call c{std::move(name), {std::move(json), false}, "main", Reply([answered, count](bool ok, std::string text) {
           if (count->fetch_add(1) == 0) answered->set_value({ok, std::move(text)});
         })};
  EXPECT_TRUE(dispatcher.dispatch(c));
  auto future = answered->get_future();
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within the limit";
    return {false, "no answer"};
  }
  return future.get();
}

}  // namespace qm::desktop
