#include "core-lib/services/maps/growth_map_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

std::string read_map_file(const fs::path& path) { return platform::read_file(path).value_or(""); }
void write_map_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class GrowthMapFiles : public ::testing::Test {
 protected:
  fs::path vault() const { return dir_.path(); }
  fs::path map(std::string_view slug) const { return growth_map_file(vault(), slug); }
  fs::path keepalive() const { return vault() / ".tallyfern" / "map-keepalive.json"; }
  qm::testing::TempDir dir_;
};

TEST_F(GrowthMapFiles, PauseAndResumeRewriteOnlyThePauseLines) {
  write_map_file(map("shop"), "---\r\ntitle: Shop\r\nkind: growth\r\n---\r\nBody\r\n");
  ASSERT_EQ(set_map_paused(vault(), " shop ", true), true);
  const std::string paused = read_map_file(map("shop"));
  ASSERT_TRUE(paused.starts_with("---\ntitle: Shop\nkind: growth\npaused: true\npaused_at: ")) << paused;
  EXPECT_TRUE(paused.ends_with("Z\n---\r\nBody\r\n")) << paused;
  EXPECT_TRUE(map_is_paused(vault(), "shop"));

  ASSERT_TRUE(write_map_keepalive(vault(), {{"shop", 1700000000}, {"other", -5}}));
  EXPECT_EQ(read_map_file(keepalive()), R"({"other":-5,"shop":1700000000})");
  ASSERT_EQ(set_map_paused(vault(), "shop", false), false);
  EXPECT_EQ(read_map_file(map("shop")), "---\ntitle: Shop\nkind: growth\n---\r\nBody\r\n");
  EXPECT_FALSE(map_is_paused(vault(), "shop"));
  EXPECT_EQ(read_map_keepalive(vault()), (MapKeepalive{{"other", -5}}));

  // A map that is not paused is left as it is, but its keep-alive entry goes.
  write_map_file(map("cafe"), "---\ntitle: Cafe\n---\n");
  ASSERT_TRUE(write_map_keepalive(vault(), {{"cafe", 1}}));
  const auto before = fs::last_write_time(map("cafe"));
  fs::last_write_time(map("cafe"), before - std::chrono::hours(1));
  EXPECT_EQ(set_map_paused(vault(), "cafe", false), false);
  EXPECT_EQ(fs::last_write_time(map("cafe")), before - std::chrono::hours(1));
  EXPECT_EQ(read_map_keepalive(vault()), MapKeepalive{});
}

TEST_F(GrowthMapFiles, MapsThatCannotBePaused) {
  write_map_file(map("plain"), "title: no front matter\n");
  write_map_file(vault() / "Notes/lurewell/maps/map.md", "---\npaused: false\n---\n");
  const std::pair<std::string, std::string> cases[] = {
      {"missing", "there is no map `missing`"},
      {"a/b", "there is no map `a/b`"},
      {"a\\b", "there is no map `a\\b`"},
      {"c:d", "there is no map `c:d`"},
      {".", "there is no map `.`"},
      {"..", "there is no map `..`"},
      {" plain ", "plain's map.md has no frontmatter"},
  };
  for (const auto& [slug, error] : cases) {
    auto result = set_map_paused(vault(), slug, true);
    ASSERT_FALSE(result) << slug;
    EXPECT_EQ(result.error().display(), error);
  }
  EXPECT_FALSE(map_is_paused(vault(), ".."));
}

TEST_F(GrowthMapFiles, DamagedKeepaliveReadsAsEmpty) {
  for (const char* text : {"[1,2]", R"({"a":1,"b":"2"})", R"({"a":1.5})", R"({"a":18446744073709551615})", "nope"}) {
    write_map_file(keepalive(), text);
    EXPECT_EQ(read_map_keepalive(vault()), MapKeepalive{}) << text;
  }
  write_map_file(keepalive(), R"({"a": 3, "b": -9223372036854775808})");
  EXPECT_EQ(read_map_keepalive(vault()), (MapKeepalive{{"a", 3}, {"b", INT64_MIN}}));
}

TEST_F(GrowthMapFiles, OpenCardsCountByTheirMap) {
  const fs::path registry = vault() / "Registry";
  write_map_file(registry / "ada/questions/1.md", "---\nstatus: open\nbooks: shop\n---\n");
  write_map_file(registry / "ada/questions/2.md", "---\nstatus: open\nbooks: \" shop \"\n---\n");
  write_map_file(registry / "bob/questions/3.md", "---\nstatus: open\nbooks: shop\n---\n");
  write_map_file(registry / "bob/questions/4.md", "---\nstatus: open\nbooks: cafe\nstudio: film\n---\n");
  write_map_file(registry / "bob/questions/5.md", "---\nstatus: open\nbooks: \"   \"\n---\n");
  write_map_file(registry / "bob/questions/6.md", "---\nstatus: answered\nbooks: shop\n---\n");
  write_map_file(registry / "bob/questions/7.txt", "---\nstatus: open\nbooks: shop\n---\n");
  write_map_file(registry / "bob/questions/8.md", "status: open\nbooks: shop\n");
  write_map_file(registry / "bob/questions/9.md", "---\nstatus: open\nbooks: cafe\nstudio: \" \"\n---\n");
  write_map_file(registry / "carl/notes.md", "no questions folder");
  EXPECT_EQ(open_cards_by_books(vault()), (OpenCardCount{{"cafe", 1}, {"shop", 3}}));
  EXPECT_EQ(open_cards_by_books(vault() / "none"), OpenCardCount{});
}

}  // namespace
}  // namespace qm::services
