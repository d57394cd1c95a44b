#include "core-lib/services/maps/map_folders.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "codec/yaml_value.h"
#include "decisions/card_frontmatter.h"
#include "decisions/slug_rules.h"
#include "platform/testing/temp_dir.h"
#include "platform/write_fence.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using base::Edition;

void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string map_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

constexpr std::int64_t kNow = 1793610000;  // 2026-11-02 09:00:00 UTC

TEST(MapFolders, SlugsAreLowerCaseAsciiWords) {
  EXPECT_EQ(map_slug("Café Crème"), "cafe-creme");
  EXPECT_EQ(map_slug("  --Straße 5!! "), "strasse-5");
  EXPECT_EQ(map_slug("!!!"), "");
  EXPECT_EQ(map_slug("my-map"), "my-map");
  EXPECT_EQ(map_slug("\xff ab"), "ab");
}

TEST(MapFolders, CreateWritesTheMapAndItsFirstAskOrSaysWhyNot) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  const auto made = create_map_folder(vault, Edition::Tallyfern,
                                      {.name = "  Café  \"Crème\\ ",
                                       .site = " https://cafe.example ",
                                       .about = std::nullopt,
                                       .shared = " a , ,b ",
                                       .slug = std::nullopt},
                                      kNow, "quillmoor_daemon");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->slug, "cafe-creme");
  EXPECT_EQ(made->name, "Café \"Crème\\");
  EXPECT_EQ(made->folder, "Notes/lurewell/maps/cafe-creme");
  EXPECT_EQ(made->ask, "Notes/lurewell/maps/cafe-creme/asks/20261102-090000.md");
  EXPECT_EQ(
      map_read(vault / made->folder / "map.md"),
      "---\nrecord: map\nname: \"Café \\\"Crème\\\\\"\nshared: [a, b]\n---\n\n## Market\n\n## Lede\n\n## Sources\n\n"
      "## Maturity\n");
  const std::string ask = map_read(vault / made->ask);
  EXPECT_TRUE(
      ask.starts_with("---\nasked_at: 2026-11-02T09:00:00Z\nstatus: open\n---\n\nDraw this new map for the first "
                      "time: Café \"Crème\\. Read what it offers at https://cafe.example (this is"))
      << ask;
  EXPECT_EQ(
      made->next_step,
      "Start its round with `quillmoor_daemon tool trigger_dreamer cadence=growth-round map=cafe-creme`: it answers "
      "the ask and draws the map for the first time.");

  struct Case {
    Edition edition;
    NewMap map;
    std::string error;
  };
  const std::vector<Case> refused = {
      {Edition::Quillmoor, {.name = "x"}, "Quillmoor does not keep maps: create_map is for a map brand's vault"},
      {Edition::Tallyfern, {.name = "   "}, "name is empty: say what the map is for (a product, brand or service)"},
      {Edition::Tallyfern, {.name = "!!!"}, "`!!!` gives no slug: pass slug=<lowercase-words>"},
      {Edition::Tallyfern,
       {.name = "x", .slug = "My Map"},
       "`My Map` is not a slug (lowercase ASCII words joined by `-`); `my-map` is"},
      {Edition::Tallyfern,
       {.name = "Cafe Creme"},
       "the map `cafe-creme` already exists: Notes/lurewell/maps/cafe-creme/ (its map.md is there); pick another "
       "slug=, "
       "or work in that one"},
  };
  for (const Case& c : refused) {
    const auto r = create_map_folder(vault, c.edition, c.map, kNow, "quillmoor_daemon");
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_TRUE(create_map_folder(vault, Edition::Lurewell, {.name = "Other", .slug = "my-map"}, kNow, "q"));
}

// A long name (a pasted sentence, a name in letters spelt out as several)
// gives a slug its folder and its round's session can take: at most 64
// characters, cut at a word; a given slug past that is refused.
TEST(MapFolders, ALongNameGivesASlugOfAtMostSixtyFourCharacters) {
  qm::testing::TempDir tmp;
  struct Case {
    std::string name;
    std::string slug;
  };
  const std::vector<Case> cases = {
      {std::string(300, 'a'), std::string(64, 'a')},
      {"\u00e4\u00e4\u00e4" + std::string(20, ' ') + "\u00c4" + std::string(299, 'a'), "aaa"},
      {"The shop on the corner that sells bread and flowers and newspapers every single day",
       "the-shop-on-the-corner-that-sells-bread-and-flowers-and"},
      {std::string(63, 'b') + " c d", std::string(63, 'b')},
      {std::string(64, 'e') + " f", std::string(64, 'e')},
  };
  for (const Case& c : cases) {
    const auto made = create_map_folder(tmp.path(), Edition::Tallyfern, {.name = c.name}, kNow, "q");
    ASSERT_TRUE(made) << c.name << ": " << made.error().message();
    EXPECT_EQ(made->slug, c.slug);
    EXPECT_TRUE(decisions::parse_slug(made->slug)) << made->slug;
    EXPECT_TRUE(fs::exists(tmp / made->folder / "map.md"));
  }
  const std::string given(65, 'g');
  const auto refused = create_map_folder(tmp.path(), Edition::Tallyfern, {.name = "x", .slug = given}, kNow, "q");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), fmt::format("`{}` is not a slug (lowercase ASCII words joined by `-`); `{}` is",
                                                   given, std::string(64, 'g')));
}

TEST(MapFolders, AHostileNameOrSharedFolderReadsBackAsGiven) {
  qm::testing::TempDir tmp;
  const std::vector<std::string> hostile = {"[x", "x: y", "a\nstatus: done", "*x", "nul\x01x", "{a}", "- b", "x #c"};
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    const std::string& v = hostile[i];
    const auto made =
        create_map_folder(tmp.path(), Edition::Tallyfern,
                          {.name = "Map " + v, .shared = v + ", ok", .slug = fmt::format("m{}", i)}, kNow, "q");
    ASSERT_TRUE(made) << v << ": " << made.error().message();
    const std::string text = map_read(tmp / made->folder / "map.md");
    EXPECT_EQ(decisions::frontmatter_field(text, "status"), std::nullopt) << text;
    const auto parts = decisions::split_card_frontmatter(text);
    ASSERT_TRUE(parts) << text;
    const auto front = codec::yaml::read_mapping(parts->frontmatter);
    ASSERT_TRUE(front) << text << front.error().display();
    const auto* shared = front->find("shared");
    ASSERT_TRUE(shared) << text;
    ASSERT_EQ(shared->items.size(), 2u) << text;
    EXPECT_EQ(shared->items[0].text, v) << text;
    EXPECT_EQ(shared->items[1].text, "ok") << text;
    ASSERT_TRUE(front->find("name")) << text;
  }
}

TEST(MapFolders, ArchiveAndRestoreMoveTheWholeFolder) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  ASSERT_TRUE(create_map_folder(vault, Edition::Tallyfern, {.name = "Shop"}, kNow, "q"));
  EXPECT_EQ(
      archive_map_folder(vault, "shop").error().message(),
      "`shop` is the only map: add the next product before you stop tracking this one, or Home has nothing to draw");
  ASSERT_TRUE(create_map_folder(vault, Edition::Tallyfern, {.name = "Cafe"}, kNow, "q"));
  for (std::string_view bad : {"../x", "a/b", ".hidden", "nope"}) {
    EXPECT_EQ(archive_map_folder(vault, bad).error().message(),
              fmt::format("there is no map `{}` (Notes/lurewell/maps/{}/map.md)", bad, bad));
  }
  const auto moved = archive_map_folder(vault, " shop ");
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->folder, "Notes/lurewell/archived-maps/shop");
  EXPECT_EQ(moved->name, "Shop");
  EXPECT_TRUE(fs::exists(vault / "Notes/lurewell/archived-maps/shop/asks"));
  EXPECT_EQ(list_live_maps(vault), std::vector<std::string>{"cafe"});
  EXPECT_EQ(list_archived_maps(vault), (std::vector<std::pair<std::string, std::string>>{{"shop", "Shop"}}));
  EXPECT_EQ(create_map_folder(vault, Edition::Tallyfern, {.name = "Shop"}, kNow, "qd").error().message(),
            "the map `shop` was archived: Notes/lurewell/archived-maps/shop/. Bring it back with `qd tool archive_map "
            "map=shop restore=true`, or pick another slug=");

  fs::create_directories(vault / "Notes/lurewell/maps/shop");
  EXPECT_EQ(restore_map_folder(vault, "shop").error().message(),
            "Notes/lurewell/maps/shop/ exists already: a live map has the slug `shop`");
  fs::remove(vault / "Notes/lurewell/maps/shop");
  const auto back = restore_map_folder(vault, "shop");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->folder, "Notes/lurewell/maps/shop");
  EXPECT_TRUE(list_archived_maps(vault).empty());
  EXPECT_EQ(restore_map_folder(vault, "shop").error().message(),
            "there is no archived map `shop` (Notes/lurewell/archived-maps/shop/map.md)");
}

// A round may leave a link where a folder of the maps was: the maps are
// made and moved within the vault's folders or not at all.
TEST(MapFolders, NothingIsMadeOrMovedThroughALinkOutOfTheVault) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path() / "vault", outside = tmp.path() / "documents";
  fs::create_directories(outside);
  ASSERT_TRUE(create_map_folder(vault, Edition::Tallyfern, {.name = "Shop"}, kNow, "q"));
  ASSERT_TRUE(create_map_folder(vault, Edition::Tallyfern, {.name = "Cafe"}, kNow, "q"));
  struct Fenced {
    explicit Fenced(const fs::path& v) { platform::fence_writes({v}, {v}); }
    ~Fenced() { platform::fence_writes({}, {}); }
  } fenced(vault);
  const fs::path maps = vault / "Notes/lurewell/maps", archived = vault / "Notes/lurewell/archived-maps";
  // Making a map through a linked maps folder (moved aside meanwhile).
  fs::rename(maps, vault / "maps-aside");
  fs::create_directory_symlink(outside, maps);
  EXPECT_FALSE(create_map_folder(vault, Edition::Tallyfern, {.name = "Harbour"}, kNow, "q"));
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove(maps);
  fs::rename(vault / "maps-aside", maps);
  // Archiving into a linked archive folder: the map stays where it was.
  fs::create_directory_symlink(outside, archived);
  EXPECT_FALSE(archive_map_folder(vault, "shop"));
  EXPECT_TRUE(fs::exists(maps / "shop/map.md"));
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove(archived);
  // Restoring into a linked maps folder: the archived map stays.
  ASSERT_TRUE(archive_map_folder(vault, "shop"));
  fs::rename(maps, vault / "maps-aside");
  fs::create_directory_symlink(outside, maps);
  EXPECT_FALSE(restore_map_folder(vault, "shop"));
  EXPECT_TRUE(fs::exists(archived / "shop/map.md"));
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(MapFolders, ArchivedMapEntries) {
  qm::testing::TempDir dir;
  put(dir / "old-shop/map.md", "---\nrecord: map\nname: The Old Shop\n---\n");
  put(dir / "unnamed/map.md", "---\nrecord: map\n---\n");
  fs::create_directories(dir / "folder/map.md");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "unnamed/map.md", dir / "linked/map.md");
  auto entries = archived_map_entries(dir.path());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"linked", "linked"}, {"old-shop", "The Old Shop"}, {"unnamed", "unnamed"}}));
}

}  // namespace
}  // namespace qm::services
