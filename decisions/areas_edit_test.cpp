#include "decisions/areas_edit.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qm::decisions {
namespace {

TEST(AreasEdit, AnAreaIsMarkedToRunHere) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // No runs line: added just before the next heading, or at the end.
      {"# Areas\n## money\nset: home\n## Work\nruns: here\n", "Money",
       "# Areas\n## money\nset: home\nruns: here\n## Work\nruns: here\n"},
      {"# Areas\n## Money\r\nset: home", "money", "# Areas\n## Money\nset: home\nruns: here\n"},
      // A runs line naming tabs is replaced; other sections stay as they were.
      {"## Home\n  runs: tabs\n## Money\nruns: pennyrook\n", "Home",
       "## Home\nruns: here\n## Money\nruns: pennyrook\n"},
  };
  for (const auto& [text, area, expected] : cases) EXPECT_EQ(area_runs_here(text, area), expected) << text;
}

TEST(AreasEdit, AMissingAreaIsAppended) {
  EXPECT_EQ(append_area_section("", "Your work streams"),
            "---\nrecord: areas\n---\n# Areas\n\n## Your work streams\nruns: here\n");
  EXPECT_EQ(append_area_section("  \n", "Money"), "---\nrecord: areas\n---\n# Areas\n\n## Money\nruns: here\n");
  EXPECT_EQ(append_area_section("# Areas\n## Home", "Money"), "# Areas\n## Home\n\n## Money\nruns: here\n");
}

}  // namespace
}  // namespace qm::decisions
