#include "core-lib/daemon/routes/setup_routes.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/services/testing/identity_vault.h"
#include "core/models/bookkeeping_bodies.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;
using base::Edition;

class SetupRoutes : public testing::IdentityVault {};

TEST_F(SetupRoutes, SetsNeedAnIdentityAndTheHouseholdEdition) {
  configure(false);
  EXPECT_EQ(json::to_text(handle_sets_post({.name = "Rovu", .list = std::nullopt}, Edition::Tallyfern)),
            R"({"error":"no active identity to ask the list card under","ok":false})");
  configure();
  EXPECT_EQ(json::to_text(handle_sets_post({.name = "Rovu", .list = std::nullopt}, Edition::Tallyfern)),
            R"({"error":"Tallyfern does not keep sets of workstreams.","ok":false})");
  EXPECT_FALSE(fs::exists(notes()));
}

TEST_F(SetupRoutes, TheSetKindComesFromItsWord) {
  configure();
  struct Case {
    std::string name;
    std::optional<std::string> list;
    std::string kind;
  };
  for (const Case& c : std::vector<Case>{{"Rovu", std::nullopt, "business"},
                                         {"Crew", "Project", "team"},
                                         {"Home", "household", "business"},
                                         {"Band", " TEAM ", "team"}}) {
    const json::Value reply = handle_sets_post({.name = c.name, .list = c.list}, Edition::Hearthly);
    ASSERT_TRUE(reply.find("ok")->as_bool()) << json::to_text(reply);
    const std::string slug = reply.find("set")->find("slug")->as_string();
    const fs::path card = registry() / "alice" / "questions" / ("setup-set-" + slug + ".md");
    EXPECT_EQ(reply.find("card")->as_string(), card.string());
    EXPECT_EQ(reply.find("set")->find("name")->as_string(), c.name);
    EXPECT_NE(qm::testing::TempDir::read(card).find("\nlist: " + c.kind + "\n"), std::string::npos) << c.name;
  }
}

TEST_F(SetupRoutes, HelpListAndWeekSetUpAnswerTheEditionsRefusals) {
  configure();
  EXPECT_EQ(json::to_text(handle_hy_help_list(Edition::Tallyfern)), R"({"error":"Tallyfern has no list","ok":false})");
  EXPECT_EQ(handle_week_setup(Edition::Tallyfern), R"({"error":"Tallyfern does not run workstreams.","ok":false})");
  EXPECT_FALSE(fs::exists(notes()));
}

}  // namespace
}  // namespace qm::daemon
