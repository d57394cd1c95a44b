#include "desktop-app/terminal/session_relays.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

TEST(SessionRelays, AStartedSessionNeedsABooleanOkAndAName) {
  struct Case {
    std::string reply;
    qm::Result<std::string> got;
  } cases[] = {
      {R"({"ok":true,"session":"tf-yours-v1-2"})", "tf-yours-v1-2"},
      {R"({"ok":true})", qm::fail(std::string("Could not start a session"))},
      {R"({"ok":false,"error":""})", qm::fail(std::string())},
      {R"({"ok":"true","session":"x"})", qm::fail(std::string("Could not start a session"))},
      {R"([1])", qm::fail(std::string("Could not start a session"))},
  };
  for (const Case& c : cases) EXPECT_EQ(started_session_of(c.reply), c.got) << c.reply;
  EXPECT_FALSE(started_session_of("no json"));
}

TEST(SessionRelays, SkillSeedsAreTheListOfAnOkReply) {
  EXPECT_EQ(json::to_text(*skill_seeds_of(R"({"ok":true})")), "[]");
  EXPECT_EQ(json::to_text(*skill_seeds_of(R"({"ok":true,"seeds":[{"id":"a"}]})")), R"([{"id":"a"}])");
  EXPECT_EQ(skill_seeds_of(R"({"ok":false,"error":"busy"})").error().display(), "busy");
  EXPECT_EQ(skill_seeds_of(R"({"ok":false})").error().display(), "could not read the skills");
  EXPECT_FALSE(skill_seeds_of("<html>"));
}

TEST(SessionRelays, WithoutADaemonBothFailWithTheLinksText) {
  fakes::ChosenVault vault;
  EXPECT_EQ(start_own_session().error().display(), "no daemon port file");
  EXPECT_EQ(skill_seeds().error().display(), "no daemon port file");
}

}  // namespace
}  // namespace qm::desktop
