// The person's message to a studio, with real tmux and the stand-in agent:
// saved as a brief first, then handed to a new studio round.
#include "core-lib/daemon/routes/studio_routes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/studios/studio_briefs.h"

namespace qm::daemon {
namespace {

class StudioMessages : public agents::testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
    std::filesystem::create_directories(vault_ / "Notes/lurewell/studios/growth");
    std::ofstream(vault_ / "Notes/lurewell/studios/growth/CHARTER.md") << "# Growth\n";
  }
  static std::string text(const json::Value& v, std::string_view key) {
    const json::Value* x = v.find(key);
    return x && x->is_string() ? x->as_string().str() : std::string();
  }
};

TEST_F(StudioMessages, BriefIsSavedThenHandedToANewStudioRound) {
  qm::testing::accept_as_the_person(vault_);
  write_scenario("claude", R"({"state":"idle"})");
  json::Value reply = handle_studios_message(
      {.studio = " growth ", .text = "Can we try the spring offer on the newsletter list first?\nThanks"});
  ASSERT_EQ(reply.find("ok")->as_bool(), true) << json::to_text(reply);
  const std::string path = text(reply, "path");
  EXPECT_TRUE(path.starts_with("Notes/lurewell/studios/growth/queue/")) << path;
  EXPECT_TRUE(path.ends_with("-can-we-try-the-spring-offer-on-the.md")) << path;
  const std::string brief = qm::testing::TempDir::read(vault_ / path);
  EXPECT_NE(brief.find("from: the person, from the app\n"), std::string::npos) << brief;
  EXPECT_NE(brief.find("# Can we try the spring offer on the\u2026\n"), std::string::npos) << brief;
  EXPECT_NE(brief.find("> Can we try the spring offer on the newsletter list first?\n> Thanks\n"), std::string::npos);
  EXPECT_EQ(reply.find("started")->as_bool(), true) << json::to_text(reply);
  EXPECT_EQ(text(reply, "said"), "Saved as " + path + " and handed to the studio.");
  const auto argv = wait_for_logged("claude", "argv").at(0).as_array();
  EXPECT_NE(argv.back().as_string().find("it is a new brief in your queue: `" + path + "`"), std::string::npos);
  const auto sessions = agents::list_tmux_sessions();
  ASSERT_TRUE(sessions && sessions->size() == 1u);
  EXPECT_EQ(agents::parse_round_session_name(sessions->at(0))->slug, "growth");
}

TEST_F(StudioMessages, RefusedMessagesSaveNothingAndAStudioThatCannotStartKeepsTheBrief) {
  struct Case {
    models::StudiosMessageBody body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{.studio = "growth", .text = "  \n "}, "An empty message"},
      {{.studio = "Growth", .text = "hi"}, "`Growth` is not a studio name"},
      {{.studio = "content", .text = "hi"}, "There is no studio `content`. This vault's studios: growth."},
      {{.studio = "growth", .text = "hi", .map = "shop"}, "There is no map `shop` (Notes/lurewell/maps/shop/map.md)."},
      {{.studio = "growth", .text = "hi", .map = "../../x"},
       "There is no map `../../x` (Notes/lurewell/maps/../../x/map.md)."},
  };
  for (const Case& c : cases) {
    json::Value reply = handle_studios_message(c.body);
    EXPECT_EQ(reply.find("ok")->as_bool(), false);
    EXPECT_EQ(text(reply, "error"), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(vault_ / "Notes/lurewell/studios/growth/queue"));
  // Without the person's consent no round starts, but the brief is kept.
  json::Value twice;
  for (int i = 0; i < 2; ++i)
    twice = handle_studios_message({.studio = "growth", .text = "Same words", .from = "home"});
  EXPECT_EQ(twice.find("ok")->as_bool(), true);
  EXPECT_EQ(twice.find("started")->as_bool(), false);
  EXPECT_TRUE(text(twice, "path").ends_with("-same-words-2.md")) << json::to_text(twice);
  EXPECT_EQ(text(twice, "said"),
            "Saved as " + text(twice, "path") + "; the studio picks it up when its session next starts.");
  EXPECT_EQ(text(*twice.find("session"), "refused"), "consent-pending");
  EXPECT_NE(qm::testing::TempDir::read(vault_ / text(twice, "path")).find("from: the person, from the home"),
            std::string::npos);
}

}  // namespace
}  // namespace qm::daemon
