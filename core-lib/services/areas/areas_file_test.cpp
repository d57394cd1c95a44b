#include "core-lib/services/areas/areas_file.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using base::Edition;
using Kind = AreaRuns::Kind;

TEST(AreasFile, ReadsHeadingsAndTheirKeyLines) {
  const auto areas = parse_areas(
      "---\ntitle: x\n## Not an area\n---\n"
      "Intro text: ignored before any area\n"
      "## Contracts: Client A\n"
      "- Runs: Here\n"
      "- set: `Corvel Works`\n"
      "### Notes under it\n"
      "- tabs: invoices, , `timesheets` ,\n"
      "##   \n"
      "## Garden & House\n"
      "runs: lurewell\n"
      "tabs: a\n"
      "tabs: b\n"
      "## Body\n"
      "- - runs: Wrenhaven\n"
      "## Odd\n"
      "runs: somewhere else\n");
  ASSERT_EQ(areas.size(), 4u);
  EXPECT_EQ(
      areas[0],
      (AreaEntry{
          "contracts-client-a", "Contracts: Client A", {"invoices", "timesheets"}, "corvel-works", {Kind::here}}));
  EXPECT_EQ(areas[1].slug, "garden-house");
  EXPECT_EQ(areas[1].runs, (AreaRuns{Kind::app, Edition::Lurewell}));
  EXPECT_EQ(areas[1].tabs, std::vector<std::string>{"b"});  // the last of a repeated key
  EXPECT_EQ(areas[2].runs.kind, Kind::health);
  EXPECT_EQ(areas[3].runs.kind, Kind::unset);
}

TEST(AreasFile, RunsWords) {
  const std::pair<const char*, AreaRuns> cases[] = {
      {"quillmoor", {Kind::app, Edition::Quillmoor}},
      {" Dezozodirud ", {Kind::app, Edition::Tonewell}},
      {"Fennick.AI", {Kind::app, Edition::FennickAi}},
      {"pennyrook", {Kind::app, Edition::Pennyrook}},
      {"tallyfern", {Kind::app, Edition::Tallyfern}},
      {"hearthly", {Kind::here}},
      {"health", {Kind::health}},
      {"not moved", {Kind::unset}},
      {"cctabs", {Kind::unset}},
      {"elsewhere", {Kind::unset}},
  };
  for (const auto& [word, runs] : cases) EXPECT_EQ(area_runs_word(word), runs) << word;
}

TEST(AreasFile, MissingOrBrokenFileHasNoAreas) {
  qm::testing::TempDir dir;
  EXPECT_TRUE(read_areas(dir.path(), Edition::Hearthly).empty());
  dir.write("Notes/hearthly/areas.md", "## Ok\nruns: here\n\xff\xfe\n");
  EXPECT_TRUE(read_areas(dir.path(), Edition::Hearthly).empty());
  dir.write("Notes/tallyfern/areas.md", "## Ok\nruns: here\n");
  EXPECT_EQ(read_areas(dir.path(), Edition::Tallyfern).size(), 1u);
}

}  // namespace
}  // namespace qm::services
