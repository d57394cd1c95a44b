#include "core-lib/services/areas/area_runs.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using base::Edition;

TEST(AreaRuns, WorkstreamsOfAnAreaThatRunsHere) {
  qm::testing::TempDir dir;
  dir.write("Notes/hearthly/areas.md", "## Garden - House\nruns: here\n## Shop\nruns: tabs\n## Empty\nruns: here\n");
  const std::string ws = "Notes/hearthly/workstreams/";
  dir.write(ws + "weeds/CHARTER.md", "---\narea: garden-house\n---\n");
  dir.write(ws + "hedge/CHARTER.md", "---\narea: garden-house\n---\n");
  dir.write(ws + "stall/CHARTER.md", "---\narea: shop\n---\n");
  EXPECT_EQ(area_run_workstreams(dir.path(), Edition::Hearthly, "Garden & House"),
            (std::vector<std::string>{"hedge", "weeds"}));
  EXPECT_EQ(area_run_workstreams(dir.path(), Edition::Hearthly, "shop").error().message(), "`Shop` is not run here.");
  EXPECT_EQ(area_run_workstreams(dir.path(), Edition::Hearthly, "EMPTY").error().message(),
            "`Empty` has no workstream to run yet.");
  EXPECT_EQ(area_run_workstreams(dir.path(), Edition::Hearthly, "Moon").error().message(),
            "There is no area `Moon` in Notes/hearthly/areas.md.");
  EXPECT_EQ(area_run_workstreams(dir.path(), Edition::Tallyfern, "Garden & House").error().message(),
            "Tallyfern does not run workstreams.");
}

}  // namespace
}  // namespace qm::services
