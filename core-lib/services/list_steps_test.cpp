#include "core-lib/services/list_steps.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/registry_index/db.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ListSteps, LatestReportMonth) {
  EXPECT_EQ(latest_report_month({"2024-11.md", "2025-02.md", "household.md"}), "2025-02");
  EXPECT_EQ(latest_report_month({"2024-13.md", "2024-3.md", "2024-03 notes.md"}), std::nullopt);
  EXPECT_EQ(latest_report_month({"2023-01.md", "2024-05.md.md"}), "2024-05");
  EXPECT_EQ(latest_report_month({".md"}), std::nullopt);
  EXPECT_EQ(latest_report_month({}), std::nullopt);
}

TEST(ListSteps, SniffDelimiter) {
  struct Case {
    const char* line;
    char delimiter;
  };
  for (const Case& c :
       {Case{"a;b;c,d", ';'}, Case{"a;b,c", ','}, Case{"a\tb\tc,d", '\t'}, Case{"", ','}, Case{"a;b\tc", '\t'}}) {
    EXPECT_EQ(sniff_delimiter(c.line), c.delimiter) << c.line;
  }
}

TEST(ListSteps, CountPartyNotes) {
  qm::testing::TempDir dir;
  put(dir / "maps/shop/parties/ann.md", "");
  put(dir / "maps/shop/parties/bo.MD", "");
  put(dir / "maps/shop/parties/notes.txt", "");
  put(dir / "maps/shop/parties/.md", "");
  fs::create_directories(dir / "maps/shop/parties/folder.md");  // an entry of any kind counts
  fs::create_directories(dir / "maps/cafe");
  put(dir / "maps/loose.md", "");
  EXPECT_EQ(count_party_notes(dir / "maps", 0), 2u);
  EXPECT_EQ(count_party_notes(dir / "maps", 5), 7u);
  EXPECT_EQ(count_party_notes(dir / "missing", 0), 0u);
}

TEST(ListSteps, WordSet) {
  using Words = std::set<std::string>;
  EXPECT_EQ(word_set("Hello hello, world!"), (Words{"hello", "world"}));
  EXPECT_EQ(word_set("well-known"), (Words{"well", "known"}));
  EXPECT_EQ(word_set(""), Words{});
  EXPECT_EQ(word_set("?! -- ..."), Words{});
  EXPECT_EQ(word_set("Café Ωμέγα 42"), (Words{"café", "ωμέγα", "42"}));
}

TEST(ListSteps, ManifestLines) {
  EXPECT_EQ(manifest_lines("# demo photos\n\n  photos/a.jpg \r\n   # kept out\nphotos/b.jpg"),
            (std::vector<std::string>{"photos/a.jpg", "photos/b.jpg"}));
  EXPECT_TRUE(manifest_lines("").empty());
}

TEST(ListSteps, EncodeUrlPath) {
  EXPECT_EQ(encode_url_path("photos/2024/my caf\xc3\xa9.jpg"), "photos/2024/my%20caf%C3%A9.jpg");
  EXPECT_EQ(encode_url_path("Az09-._~"), "Az09-._~");
  EXPECT_EQ(encode_url_path("a//b/"), "a//b/");
  EXPECT_EQ(encode_url_path("100%?#"), "100%25%3F%23");
  EXPECT_EQ(encode_url_path(""), "");
}

TEST(ListSteps, RoundDestinations) {
  const std::vector<models::RunSummary> runs = {
      {.period = "2025-01", .books = "home", .status = "done"},
      {.period = "2025-02", .books = "home", .status = "Done"},
      {.period = "2025-03", .books = std::nullopt, .status = "running"},
      {.period = "2025-04", .books = "shop", .status = std::nullopt},
  };
  EXPECT_EQ(round_destinations(runs),
            (std::vector<models::RoundDestination>{
                {"home", "2025-02", "Done"}, {std::nullopt, "2025-03", "running"}, {"shop", "2025-04", std::nullopt}}));
}

}  // namespace
}  // namespace qm::services
