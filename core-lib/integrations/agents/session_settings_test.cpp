#include "core-lib/integrations/agents/session_settings.h"

#include <gtest/gtest.h>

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
      {R"({"env":{"B":"2"},"awsAuthRefresh":null})", R"({"env":{"A":"1"},"awsAuthRefresh":"r","awsCredentialExport":"e"})",
       R"({"awsAuthRefresh":"r","awsCredentialExport":"e","env":{"B":"2"}})"},
      // Session settings that do not read start from an empty object.
      {"oops", R"({"env":{"A":"1"}})", R"({"env":{"A":"1"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_user_settings(c.session, c.user), c.merged) << c.session << " + " << c.user;
}

}  // namespace
}  // namespace qm::agents
