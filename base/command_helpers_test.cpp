#include "base/command_helpers.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"

namespace qm::base {
namespace {

TEST(CommandHelpers, StripLatestTag) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"llava:latest", "llava"}, {"llava", "llava"},     {"a:latestb", "ab"},
      {":LATEST", ":LATEST"},    {":latest:latest", ""}, {"moondream:1.8b", "moondream:1.8b"}};
  for (auto [in, out] : cases) EXPECT_EQ(strip_latest_tag(in), out) << in;
}

TEST(CommandHelpers, EnvironmentFallbacks) {
  qm::testing::ScopedEnv env;
  env.unset("USER");
  env.set("LOGNAME", "ada");
  EXPECT_EQ(env_var_or_user(user_or_logname()), "ada");
  env.unset("LOGNAME");
  EXPECT_EQ(env_var_or_user(user_or_logname()), "user");
  env.set("USER", "");
  EXPECT_EQ(env_var_or_user(user_or_logname()), "");
  env.set("USER", "\xff");
  EXPECT_EQ(user_or_logname(), std::nullopt);

  EXPECT_EQ(agent_project_dir(std::string("")), "");
  EXPECT_EQ(agent_project_dir(std::nullopt), std::filesystem::current_path().string());
  EXPECT_EQ(current_dir_or_unknown(), std::filesystem::current_path());

  EXPECT_EQ(staging_error_text({}), std::nullopt);
  EXPECT_EQ(staging_error_text(std::unexpected(Error("No space left on device"))), "staging: No space left on device");
}

}  // namespace
}  // namespace qm::base
