#include "core-lib/integrations/agents/session_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::agents {
namespace {

TEST(SessionSettings, PersonsSignInSettingsFillOnlyTheGaps) {
  struct Case {
    std::string session;
    std::string user;
    std::optional<std::string> merged;
  };
  const std::vector<Case> cases = {
      // Nothing of theirs to carry: no merge at all.
      {R"({"hooks":{}})", "", std::nullopt},
      {R"({"hooks":{}})", "not json", std::nullopt},
      {R"({"hooks":{}})", R"(["env"])", std::nullopt},
      {R"({"hooks":{}})", R"({"permissions":{"allow":["Bash"]},"env":null,"model":"x"})", std::nullopt},
      // Their sign-in settings join; their permissions and model stay out.
      {R"({"hooks":{}})", R"({"permissions":{"allow":["Bash"]},"env":{"A":"1"},"apiKeyHelper":"/bin/key"})",
       R"({"apiKeyHelper":"/bin/key","env":{"A":"1"},"hooks":{}})"},
      // The session's own value wins; a null of the session is a gap.
      {R"({"env":{"B":"2"},"awsAuthRefresh":null})",
       R"({"env":{"A":"1"},"awsAuthRefresh":"r","awsCredentialExport":"e"})",
       R"({"awsAuthRefresh":"r","awsCredentialExport":"e","env":{"B":"2"}})"},
      // Session settings that do not read start from an empty object.
      {"oops", R"({"env":{"A":"1"}})", R"({"env":{"A":"1"}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(merge_user_settings(c.session, c.user), c.merged) << c.session << " + " << c.user;
}

TEST(SessionSettings, TheFileIsTheSessionsOwnPrivateAndReplacesAStaleOne) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  env.set("CLAUDE_CONFIG_DIR", (tmp.path() / "claude").string());
  const std::string name = "tf-dreamer-weekly-v00000000-1";
  const std::filesystem::path path = session_settings_path(name);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "a stale file of an earlier session";
  const std::vector<std::string> args = write_session_settings(name, R"({"hooks":{}})");
  EXPECT_EQ(args, (std::vector<std::string>{"--setting-sources", "project,local", "--settings", path.string()}));
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), R"({"hooks":{}})");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace qm::agents
