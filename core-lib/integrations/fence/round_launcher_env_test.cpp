// The round's launcher does the sandbox command's env step itself: the
// environment bubblewrap starts with is the one env would have made, and a
// form the launcher does not take is left to env.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core-lib/integrations/fence/round_limits.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

TEST(RoundLauncherEnvironment, IsTheOneEnvWouldMake) {
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  const std::string shown = R"(printf '%s|%s|%s|%s' "${QM_T_GONE-unset}" "${QM_T_KEPT-unset}" "$QM_T_A" "$QM_T_B")";
  struct Case {
    const char* what;
    std::vector<std::string> command;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"unset, then set; a value may hold '='",
       {"/usr/bin/env", "-u", "QM_T_GONE", "--", "QM_T_A=1", "QM_T_B=x=y", "/bin/sh", "-c", shown},
       "unset|kept|1|x=y"},
      {"nothing unset", {"/usr/bin/env", "--", "QM_T_A=", "/bin/sh", "-c", shown}, "gone|kept||"},
      {"a name set that was unset",
       {"/usr/bin/env", "-u", "QM_T_GONE", "--", "QM_T_GONE=back", "/bin/sh", "-c", shown},
       "back|kept||"},
      // Forms the launcher leaves to env: another option, no "--".
      {"env's own -i", {"/usr/bin/env", "-i", "QM_T_A=2", "/bin/sh", "-c", shown}, "unset|unset|2|"},
      {"no separator", {"/usr/bin/env", "QM_T_A=3", "/bin/sh", "-c", shown}, "gone|kept|3|"},
  };
  for (const Case& c : cases) {
    platform::SpawnOptions run;
    run.program = launcher;
    run.args = {"--"};
    run.args.insert(run.args.end(), c.command.begin(), c.command.end());
    run.env = {{"QM_T_GONE", "gone"}, {"QM_T_KEPT", "kept"}, {"QM_T_A", std::nullopt}, {"QM_T_B", std::nullopt}};
    run.out = platform::Stdio::pipe;
    run.err = platform::Stdio::pipe;
    auto ran = platform::run_captured(run, std::chrono::seconds(30));
    ASSERT_TRUE(ran) << c.what << ": " << ran.error().display();
    EXPECT_TRUE(ran->status.success()) << c.what << ": " << ran->err;
    EXPECT_EQ(ran->out, c.out) << c.what;
  }
}

// A name env could not unset stops the round's start, as env would.
TEST(RoundLauncherEnvironment, ANameItCannotUnsetIsLeftToEnv) {
  const fs::path launcher = fs::path(build_paths::daemon_program()).parent_path() / kRoundLimitsProgram;
  platform::SpawnOptions run;
  run.program = launcher;
  run.args = {"--", "/usr/bin/env", "-u", "A=B", "--", "/bin/true"};
  run.out = platform::Stdio::pipe;
  run.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(run, std::chrono::seconds(30));
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_FALSE(ran->status.success());
}

}  // namespace
}  // namespace qm::agents
