// The area and workspace routes on a served daemon: the refusals that name
// the edition this build serves, the HTTP layer's refusal of a bad body, and
// an area run under the areas edition that goes through every workstream.
#include "core-lib/daemon/routes/areas_routes.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/daemon/routes/served_daemon.h"

namespace qm::daemon {
namespace {

using testing::put_file;

class AreasRoutes : public testing::ServedDaemon {};

TEST_F(AreasRoutes, RefusedUnderThisEdition) {
  EXPECT_EQ(post("/workspaces", R"({"project":"p","name":"n","own_claude":true})").body,
            R"({"error":"Tallyfern does not make separate workspaces yet","ok":false})");
  EXPECT_EQ(post("/workspaces", R"({"project":"p"})").status, 422u);
  const auto areas = get("/areas?set=corvel-works");
  EXPECT_EQ(areas.status, 200u);
  EXPECT_EQ(areas.body, R"({"error":"Tallyfern does not run workstreams","ok":false})");
  put_file(vault_ / "Notes/tallyfern/areas.md", "## Garden\nruns: here\n");
  EXPECT_EQ(post("/areas/run", R"({"area":"Garden"})").body,
            R"({"error":"Tallyfern does not run workstreams.","ok":false})");
  EXPECT_EQ(post("/areas/run", "{}").status, 422u);
}

TEST_F(AreasRoutes, AnAreaRunAsksARoundOfEachWorkstreamInTurn) {
  put_file(vault_ / "Notes/hearthly/areas.md", "## Garden\nruns: here\n");
  put_file(vault_ / "Notes/hearthly/workstreams/hedge/CHARTER.md", "---\narea: garden\n---\n");
  put_file(vault_ / "Notes/hearthly/workstreams/weeds/CHARTER.md", "---\narea: garden\n---\n");
  // No agent may start before the person accepted: each reply is the refusal.
  const json::Value reply = handle_areas_run({.area = "garden"}, base::Edition::Hearthly);
  const std::string text = json::to_text(reply);
  EXPECT_EQ(reply.find("ok")->as_bool(), false);
  ASSERT_TRUE(reply.find("error")->is_string()) << text;
  const auto& started = reply.find("started")->as_array();
  ASSERT_EQ(started.size(), 2u) << text;
  EXPECT_EQ(started[0].find("workstream")->as_string(), "hedge");
  EXPECT_EQ(started[1].find("workstream")->as_string(), "weeds");
  EXPECT_EQ(started[0].find("reply")->find("error")->as_string(), reply.find("error")->as_string());
  EXPECT_EQ(json::to_text(handle_areas_run({.area = "Moon"}, base::Edition::Hearthly)),
            R"({"error":"There is no area `Moon` in Notes/hearthly/areas.md.","ok":false})");
}

}  // namespace
}  // namespace qm::daemon
