#include "core-lib/services/knowledge_graph.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

void put_graph_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool warned(const qm::testing::LogCapture& log, const fs::path& file, std::string_view why) {
  for (const std::string& line : log.texts()) {
    if (line.find("Failed to parse place file " + file.string() + ": ") != std::string::npos &&
        line.find(why) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(KnowledgeGraphPlaces, ReadsEachPlaceNoteAndSkipsTheBadOnes) {
  qm::testing::TempDir dir;
  const fs::path places = dir.path() / "life" / "places";
  put_graph_file(places / "home.md", "---\nname: Home\nlatitude: 59.33\nlongitude: 18.06\n---\nbody is not read\n");
  put_graph_file(
      places / "cabin.md",
      "---\nname: Cabin\nlatitude: 61.5\nlongitude: 14.25\nradius_meters: 50\naliases: [Stuga]\nactive_from: '2019'\n"
      "colour: green\n---\n");
  put_graph_file(places / "nolat.md", "---\nname: Nowhere\nlongitude: 1\n---\n");
  put_graph_file(places / "unnamed.md", "---\nname: ''\nlatitude: 1\nlongitude: 1\n---\n");
  put_graph_file(places / "spaces.md", "---\nname: '  '\nlatitude: 1\nlongitude: 1\n---\n");
  put_graph_file(places / "plain.md", "name: Plain\n");
  put_graph_file(places / "open.md", "---\nname: Open\nlatitude: 1\nlongitude: 1\n");
  put_graph_file(places / "latin1.md", "---\nname: Caf\xe9\nlatitude: 1\nlongitude: 1\n---\n");
  put_graph_file(places / "notes.txt", "---\nname: Text\nlatitude: 1\nlongitude: 1\n---\n");
  put_graph_file(places / "UPPER.MD", "---\nname: Upper\nlatitude: 1\nlongitude: 1\n---\n");
  fs::create_directories(places / "folder");
  fs::create_directories(places / "x.md");

  qm::testing::LogCapture log;
  auto loaded = load_places(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().display();
  std::map<std::string, PlaceEntry> by_name;
  for (const PlaceEntry& p : *loaded) by_name[p.name] = p;
  ASSERT_EQ(by_name.size(), 3u) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(by_name["Home"], (PlaceEntry{"Home", 59.33, 18.06, 200.0, {}, std::nullopt, std::nullopt}));
  EXPECT_EQ(by_name["Cabin"], (PlaceEntry{"Cabin", 61.5, 14.25, 50.0, {"Stuga"}, "2019", std::nullopt}));
  EXPECT_TRUE(by_name.contains("  "));  // a name of spaces is a name

  EXPECT_TRUE(warned(log, places / "nolat.md", "latitude"));
  EXPECT_TRUE(warned(log, places / "unnamed.md", "Place name is empty"));
  EXPECT_TRUE(warned(log, places / "plain.md", "No frontmatter found"));
  EXPECT_TRUE(warned(log, places / "open.md", "No closing frontmatter delimiter"));
  EXPECT_TRUE(warned(log, places / "latin1.md", ""));
  EXPECT_TRUE(warned(log, places / "x.md", ""));
  EXPECT_EQ(log.count("Loaded place: Home (59.33, 18.06)"), 1);
  EXPECT_EQ(log.count("Loaded 3 semantic places from " + places.string()), 1);
}

TEST(KnowledgeGraphPlaces, AValueWithThreeHyphensStaysInsideTheFrontMatter) {
  qm::testing::TempDir dir;
  put_graph_file(dir.path() / "life/places/dash.md", "---\nname: Ski --- lodge\nlatitude: 1\nlongitude: 2\n---\n");
  auto loaded = load_places(dir.path());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front().name, "Ski --- lodge");
}

TEST(KnowledgeGraphPlaces, AMissingFolderIsNoPlacesAndAnEmptyOneSaysSo) {
  qm::testing::TempDir dir;
  qm::testing::LogCapture log;
  auto none = load_places(dir.path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(log.texts().empty());
  fs::create_directories(dir.path() / "life/places");
  auto empty = load_places(dir.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(log.count("Loaded 0 semantic places from " + (dir.path() / "life/places").string()), 1);
}

}  // namespace
}  // namespace qm::services
