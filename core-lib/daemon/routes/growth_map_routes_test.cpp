// The growth maps' routes against a served daemon: the map actions on real
// folders, and the company-register session handed over and taken back.
#include "core-lib/daemon/routes/growth_map_routes.h"

#include <gtest/gtest.h>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/maps/company_data_session.h"
#include "core-lib/services/maps/growth_map_files.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

class GrowthMapRoutes : public qm::testing::ServedDaemon {
 protected:
  ~GrowthMapRoutes() override { services::clear_company_data_session(); }
  json::Value action(std::string body) {
    auto reply = post("/lwf/maps", std::move(body));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return parsed(reply);
  }
  static std::string text(const json::Value& v, std::string_view key) {
    const json::Value* x = v.find(key);
    return x && x->is_string() ? x->as_string().str() : json::to_text(x ? *x : json::Value());
  }
};

TEST_F(GrowthMapRoutes, UnknownActionsAndMissingMapsAreRefusedByName) {
  struct Case {
    std::string body;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {R"({})", R"({"error":"unknown action ``: list, create, scan, archive, restore, pause or resume","ok":false})"},
      {R"({"action":5})",
       R"({"error":"unknown action ``: list, create, scan, archive, restore, pause or resume","ok":false})"},
      {R"("list")",
       R"({"error":"unknown action ``: list, create, scan, archive, restore, pause or resume","ok":false})"},
      {R"({"action":"List"})",
       R"({"error":"unknown action `List`: list, create, scan, archive, restore, pause or resume","ok":false})"},
      {R"({"action":"scan"})", R"({"error":"no map `` to scan","ok":false})"},
      {R"({"action":"scan","map":"../maps"})", R"({"error":"no map `../maps` to scan","ok":false})"},
      {R"({"action":"pause","map":"shop"})", R"({"error":"there is no map `shop`","ok":false})"},
      {R"({"action":"resume","map":"../../x"})", R"({"error":"there is no map `../../x`","ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::to_text(action(c.body)), c.reply) << c.body;
  EXPECT_EQ(json::to_text(action(R"({"action":"list"})")), R"({"archived":[],"maps":[],"ok":true,"states":[]})");
  EXPECT_FALSE(fs::exists(vault_ / "Notes/lurewell"));
}

TEST_F(GrowthMapRoutes, AMapIsMadePausedArchivedAndRestored) {
  json::Value made = action(R"({"action":"create","name":"Café Crème","scan":false})");
  ASSERT_EQ(text(made, "ok"), "true") << json::to_text(made);
  EXPECT_EQ(made.find("round"), nullptr);
  EXPECT_EQ(text(*made.find("map"), "slug"), "cafe-creme");
  EXPECT_TRUE(fs::exists(vault_ / "Notes/lurewell/maps/cafe-creme/map.md"));

  EXPECT_EQ(json::to_text(action(R"({"action":"pause","map":"cafe-creme"})")),
            R"({"map":"cafe-creme","ok":true,"paused":true})");
  EXPECT_TRUE(services::map_is_paused(vault_, "cafe-creme"));
  json::Value listed = action(R"({"action":"list"})");
  EXPECT_EQ(json::to_text(*listed.find("maps")), R"([{"name":"Café Crème","slug":"cafe-creme"}])");
  EXPECT_EQ(text(listed.find("states")->as_array().at(0), "paused"), "true");
  // A scan resumes the map before it asks for its round; the round's own answer is passed on.
  json::Value scanned = action(R"({"action":"scan","map":"cafe-creme"})");
  EXPECT_EQ(text(scanned, "ok"), "true") << json::to_text(scanned);
  EXPECT_TRUE(scanned.find("round") && scanned.find("round")->is_object()) << json::to_text(scanned);
  EXPECT_FALSE(services::map_is_paused(vault_, "cafe-creme"));

  // The only map may not be archived; with a second one it may, and nothing was live to stop.
  json::Value only = action(R"({"action":"archive","map":"cafe-creme"})");
  EXPECT_EQ(text(only, "ok"), "false");
  EXPECT_EQ(json::to_text(*only.find("stopped")), "[]");
  json::Value second = action(R"({"action":"create","name":"Tea","scan":"false"})");
  EXPECT_EQ(text(second, "ok"), "true") << json::to_text(second);
  EXPECT_NE(second.find("round"), nullptr) << "a scan given as text still asks for a round";
  EXPECT_EQ(json::to_text(action(R"({"action":"archive","map":"cafe-creme"})")),
            R"({"map":{"folder":"Notes/lurewell/archived-maps/cafe-creme","name":"Café Crème","slug":"cafe-creme"},)"
            R"("ok":true,"stopped":[]})");
  EXPECT_EQ(json::to_text(*action(R"({"action":"list"})").find("archived")),
            R"([{"name":"Café Crème","slug":"cafe-creme"}])");
  EXPECT_EQ(json::to_text(action(R"({"action":"restore","map":"cafe-creme"})")),
            R"({"map":{"folder":"Notes/lurewell/maps/cafe-creme","name":"Café Crème","slug":"cafe-creme"},"ok":true})");
}

TEST_F(GrowthMapRoutes, TheDataSessionIsHandedOverAndTakenBack) {
  const std::string none = R"({"expires_at":null,"has_session":false,"reads_company_db":true,"wants_refresh":false})";
  EXPECT_EQ(get("/lwf/data-session").body, none);
  for (const char* refused : {R"({})", R"({"access_token":""})", R"({"access_token":7})", R"({"signed_out":"yes"})"})
    EXPECT_EQ(post("/lwf/data-session", refused).body, R"({"error":"expected access_token or signed_out","ok":false})")
        << refused;
  EXPECT_EQ(post("/lwf/data-session", R"({"access_token":"t1","expires_at":""})").body,
            R"({"expires_at":null,"has_session":true,"ok":true,"reads_company_db":true,"wants_refresh":false})");
  const auto first = services::current_company_data_session();
  ASSERT_TRUE(first);
  services::request_company_session_refresh();
  EXPECT_EQ(
      post("/lwf/data-session",
           R"({"signed_out":false,"access_token":"t2","workspace_id":"firm-1","expires_at":"2026-05-01T10:00:00Z"})")
          .body,
      R"({"expires_at":"2026-05-01T10:00:00Z","has_session":true,"ok":true,"reads_company_db":true,)"
      R"("wants_refresh":false})");
  EXPECT_EQ(
      get("/lwf/data-session").body,
      R"({"expires_at":"2026-05-01T10:00:00Z","has_session":true,"reads_company_db":true,"wants_refresh":false})");
  const auto second = services::current_company_data_session();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->access_token, "t2");
  EXPECT_EQ(second->generation, first->generation + 1);
  EXPECT_EQ(services::company_request_workspace(), "firm-1");
  services::choose_company_workspace("firm-2");
  EXPECT_EQ(services::company_request_workspace(), "firm-2");
  // Signing out wins over a token in the same body and forgets the chosen firm.
  EXPECT_EQ(post("/lwf/data-session", R"({"signed_out":true,"access_token":"t3"})").body,
            R"({"expires_at":null,"has_session":false,"ok":true,"reads_company_db":true,"wants_refresh":false})");
  EXPECT_FALSE(services::current_company_data_session());
  EXPECT_EQ(services::company_request_workspace(), std::nullopt);
  // A member of another type is left out, not a refusal of the whole body.
  EXPECT_EQ(post("/lwf/data-session", R"({"access_token":"t4","workspace_id":5,"expires_at":9})").body,
            R"({"expires_at":null,"has_session":true,"ok":true,"reads_company_db":true,"wants_refresh":false})");
  EXPECT_EQ(services::company_request_workspace(), std::nullopt);
  EXPECT_EQ(post("/lwf/data-session", R"({"access_token":"t5","signed_out":"yes"})").body,
            R"({"expires_at":null,"has_session":true,"ok":true,"reads_company_db":true,"wants_refresh":false})");
  ASSERT_TRUE(services::current_company_data_session());
  EXPECT_EQ(services::current_company_data_session()->access_token, "t5");
}

}  // namespace
}  // namespace qm::daemon
