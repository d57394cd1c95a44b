#include "core-lib/daemon/shutdown.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/testing/scoped_env.h"

namespace qm::daemon {
namespace {

TEST(AppPid, OnlyAPlainDecimalThatFits32BitsIsAProcessId) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"", std::nullopt},          {"+", std::nullopt},          {"-5", std::nullopt},  {"12a", std::nullopt},
      {" 1234", std::nullopt},     {"1234 ", std::nullopt},      {"+1234", 1234u},      {"1234", 1234u},
      {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"++1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_app_pid(c.text), c.pid) << '"' << c.text << '"';
}

TEST(AppPid, TheEnvironmentNamesAProcessToWaitFor) {
  qm::testing::ScopedEnv env;
  env.unset("QM_APP_PID");
  EXPECT_FALSE(app_pid_from_env());
  for (const char* none : {"", "0", "-1", "+", "4194305"}) {  // 4194305: above Linux's largest pid
    env.set("QM_APP_PID", none);
    EXPECT_FALSE(app_pid_from_env()) << none;
  }
  platform::SpawnOptions sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  auto child = platform::Child::spawn(sleeper);
  ASSERT_TRUE(child) << child.error().display();
  env.set("QM_APP_PID", "+" + std::to_string(child->pid()));
  auto app = app_pid_from_env();
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->has_exited());
  EXPECT_FALSE(named_app_is_gone());
  child->kill_and_wait();
  EXPECT_TRUE(app->has_exited());
  // Ended and reaped before the daemon looks: its app has gone; a text that
  // names no process names no app.
  EXPECT_TRUE(named_app_is_gone());
  EXPECT_FALSE(app_pid_from_env());
  for (const char* none : {"", "0", "x"}) {
    env.set("QM_APP_PID", none);
    EXPECT_FALSE(named_app_is_gone()) << none;
  }
  env.unset("QM_APP_PID");
  EXPECT_FALSE(named_app_is_gone());
}

}  // namespace
}  // namespace qm::daemon
