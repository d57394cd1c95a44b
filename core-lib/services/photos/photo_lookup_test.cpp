#include "core-lib/services/photos/photo_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core-lib/services/photos/media_folders.h"
#include "core-lib/services/photos/photo_fixture.h"
#include "core-lib/services/registry_index/test_support.h"
#include "base/testing/log_capture.h"

namespace qm::photos {
namespace {
namespace fs = std::filesystem;

class PhotoLookup : public ::testing::Test {
 protected:
  index::testing::TempIndex idx;
  fs::path media = idx.dir / "vault" / "Media";
  fs::path pictures = idx.dir / "Pictures";
  std::vector<fs::path> roots{media, pictures};

  void SetUp() override {
    fs::create_directories(media);
    fs::create_directories(pictures);
  }
  void add(std::string_view uuid, std::string_view source) {
    idx.exec(
        fmt::format("INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file) "
                    "VALUES ('/n/{0}.md', 'photo', '{0}', '{1}')",
                    uuid, source));
  }
  std::string lookup(std::string_view uuid) {
    auto found = lookup_photo_in_index_at(idx.db_path, uuid, roots);
    return found ? "found " + found->string() : found.error().display();
  }
};

TEST_F(PhotoLookup, FindsFilesInsideTheRootsAndRefusesEverythingElse) {
  idx.dir.write("vault/Media/a.jpg", "jpeg");
  idx.dir.write("Pictures/b.jpg", "jpeg");
  idx.dir.write("outside/c.jpg", "jpeg");
  fs::create_directories(media / "folder.jpg");
  fs::create_symlink(idx.dir / "outside" / "c.jpg", pictures / "link.jpg");
  add("abs", "  " + (media / "a.jpg").string() + "\n");
  add("rel", "a.jpg");
  add("second", (pictures / "b.jpg").string());
  add("relsecond", "b.jpg");  // relative: looked for under the first root only
  add("climb", (media / ".." / "Media" / "a.jpg").string());
  add("outside", (idx.dir / "outside" / "c.jpg").string());
  add("gone", (media / "gone.jpg").string());
  add("folder", (media / "folder.jpg").string());
  add("link", (pictures / "link.jpg").string());

  EXPECT_EQ(lookup("abs"), "found " + (media / "a.jpg").string());
  EXPECT_EQ(lookup("rel"), "found " + (media / "a.jpg").string());
  EXPECT_EQ(lookup("second"), "found " + (pictures / "b.jpg").string());
  const std::string outside_text = ", which is not in the Media folder or a photo folder the app reads";
  EXPECT_EQ(lookup("relsecond"),
            "photo relsecond was " + (media / "b.jpg").string() + ", and that file is not there any more");
  EXPECT_EQ(lookup("climb"), "photo climb is " + (media / ".." / "Media" / "a.jpg").string() + outside_text);
  EXPECT_EQ(lookup("outside"), "photo outside is " + (idx.dir / "outside" / "c.jpg").string() + outside_text);
  EXPECT_EQ(lookup("gone"),
            "photo gone was " + (media / "gone.jpg").string() + ", and that file is not there any more");
  EXPECT_EQ(lookup("folder"),
            "photo folder was " + (media / "folder.jpg").string() + ", and that file is not there any more");
  // A link inside a root that leads out of the roots is judged where it leads.
  EXPECT_EQ(lookup("link"), "photo link is " + (pictures / "link.jpg").string() + outside_text);
}

TEST_F(PhotoLookup, UnknownPhotosAndMissingIndexAreNotFound) {
  idx.exec(
      "INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file) VALUES ('/n/e.md', 'photo', "
      "'empty', ''), ('/n/f.md', 'photo', 'empty', NULL)");
  EXPECT_EQ(lookup("nobody"), "Photo not found: no photo nobody in the index");
  EXPECT_EQ(lookup("empty"), "Photo not found: no photo empty in the index");
  // The uuid is a bound value, never SQL.
  EXPECT_EQ(lookup("x' OR '1'='1"), "Photo not found: no photo x' OR '1'='1 in the index");
  roots.clear();
  idx.dir.write("vault/Media/a.jpg", "jpeg");
  add("abs", (media / "a.jpg").string());
  EXPECT_EQ(lookup("abs"), "photo abs is " + (media / "a.jpg").string() +
                               ", which is not in the Media folder or a photo folder the app reads");

  auto missing = lookup_photo_in_index_at(idx.dir / "none.sqlite", "abs", roots);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("could not open the index: ")) << missing.error().display();
  EXPECT_FALSE(fs::exists(idx.dir / "none.sqlite"));
}

TEST_F(PhotoLookup, CloudIdentifierIsReturnedUnchanged) {
  idx.exec(
      "INSERT INTO registry_items (file_path, item_type, photo_uuid, cloud_identifier) VALUES "
      "('/n/a.md', 'photo', 'a', ''), ('/n/b.md', 'photo', 'b', 'AB:001:xyz')");
  EXPECT_EQ(photo_cloud_identifier_at(idx.db_path, "a"), std::optional<std::string>(""));
  EXPECT_EQ(photo_cloud_identifier_at(idx.db_path, "b"), std::optional<std::string>("AB:001:xyz"));
  EXPECT_EQ(photo_cloud_identifier_at(idx.db_path, "c"), std::nullopt);
}

TEST_F(PhotoLookup, CloudIdResolvesToAPhotoWhoseFileIsInARoot) {
  idx.dir.write("vault/Media/here.jpg", "jpeg");
  idx.dir.write("elsewhere/away.jpg", "jpeg");
  idx.exec(fmt::format(
      "INSERT INTO registry_items (file_path, item_type, photo_uuid, cloud_identifier, source_file) VALUES "
      "('/n/gone.md', 'photo', 'gone', 'C:1', '{0}'), ('/n/here.md', 'photo', 'here', 'C:1', '{1}'), "
      "('/n/away.md', 'photo', 'away', 'C:2', '{2}'), ('/n/blank.md', 'photo', 'blank', '', '{1}')",
      (media / "gone.jpg").string(), (media / "here.jpg").string(), (idx.dir / "elsewhere/away.jpg").string()));
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"C:1", "here"},        // the copy whose file is still there
      {"C:2", std::nullopt},  // outside every photo root
      {"C:3", std::nullopt},  // unknown
      {"", std::nullopt},     // an empty id matches no stored empty one
      {"x' OR '1'='1", std::nullopt},
  };
  for (const auto& [cloud, expected] : cases)
    EXPECT_EQ(resolve_cloud_id_at(idx.db_path, cloud, roots), expected) << cloud;
  EXPECT_EQ(resolve_cloud_id_at(idx.dir / "none.sqlite", "C:1", roots), std::nullopt);
}

TEST_F(PhotoLookup, DemoPhotosComeFromTheGeneratedLibrary) {
  const fs::path root = idx.dir / "demo";
  idx.dir.write("demo/generate/photos/library/demo-ada/2019/beach.jpg", "BEACH");
  idx.dir.write("demo/generate/photos/library/demo-ada/loose.jpg", "LOOSE");
  idx.dir.write("notes/p1.md", "---\nstatus: done\noriginal_filename: beach.jpg\n---\n");
  idx.dir.write("notes/p2.md", "---\nstatus: done\noriginal_filename: missing.jpg\n---\n");
  idx.dir.write("notes/p3.md", "---\nstatus: done\noriginal_filename: ../../../../../secret.jpg\n---\n");
  idx.dir.write("notes/p4.md", "---\nstatus: done\noriginal_filename: beach.jpg\n---\n");
  idx.dir.write("notes/p5.md", "---\nstatus: done\noriginal_filename: beach.jpg\n---\n");
  idx.dir.write("secret.jpg", "SECRET");
  idx.exec(
      fmt::format("INSERT INTO registry_items (file_path, item_type, photo_uuid, identity_id) VALUES "
                  "('{0}/p1.md', 'photo', 'p1', 'demo-ada'), ('{0}/p2.md', 'photo', 'p2', 'demo-ada'), "
                  "('{0}/p3.md', 'photo', 'p3', 'demo-ada'), ('{0}/p4.md', 'photo', 'p4', NULL), "
                  "('{0}/p5.md', 'photo', 'p5', 'ada')",
                  (idx.dir / "notes").string()));
  models::AppConfig config;
  config.identities.push_back({"demo-ada", "Ada", "", false, root.string()});
  config.identities.push_back({"ada", "Ada", "", true, std::nullopt});

  EXPECT_EQ(fixture_photo_bytes_at(idx.db_path, "p1", config), std::optional<std::string>("BEACH"));
  qm::testing::LogCapture log;
  EXPECT_EQ(fixture_photo_bytes_at(idx.db_path, "p2", config), std::nullopt);
  EXPECT_EQ(log.count("fixture photo p2 (missing.jpg) not found under"), 1);
  EXPECT_EQ(fixture_photo_bytes_at(idx.db_path, "p3", config), std::nullopt);
  EXPECT_EQ(fixture_photo_bytes_at(idx.db_path, "p4", config), std::nullopt);
  EXPECT_EQ(fixture_photo_bytes_at(idx.db_path, "p5", config), std::nullopt);
}

TEST(PhotoFixture, ManifestEntriesAreFoundByTheHashOfTheirFileName) {
  qm::testing::TempDir dir;
  dir.write("generate/photos/manifests/demo.yaml",
            "- file: beach\n  era: '2019'\n  datetime: '2019-07-01T10:00:00'\n"
            "  location: {name: Brighton, lat: 50.8, lon: -0.1}\n  camera: X100\n"
            "- file: beach\n  era: '2020'\n  datetime: d\n  location: {name: n, lat: 0, lon: 0}\n  camera: c\n");
  dir.write("generate/photos/library/demo/2019/beach.jpg", "JPEG");
  models::ManifestEntry entry{"beach", "2019", "", {}, "", {}, "", ""};
  const std::string uuid = fixture_photo_uuid(entry);
  EXPECT_EQ(uuid, "ab36e84344729d2bc762ee67e55bb3ce");
  auto bytes = read_fixture_photo(dir.path(), "demo", uuid);
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(*bytes, "JPEG");  // the first of two entries with the same file wins

  std::string upper = uuid;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(read_fixture_photo(dir.path(), "demo", upper).error().display(),
            "no fixture entry for photo_uuid " + upper);

  dir.write("generate/photos/manifests/bad.yaml",
            "- file: a\n  era: e\n  datetime: d\n  location: {name: n, lat: 0, lon: 0}\n");
  auto bad = load_photo_fixture_manifest(dir.path(), "bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("parse fixture manifest ")) << bad.error().display();
  EXPECT_NE(bad.error().display().find("camera"), std::string::npos);
  EXPECT_TRUE(load_photo_fixture_manifest(dir.path(), "none").error().display().starts_with("read fixture manifest "));
}

TEST(MediaFolders, DefaultListFollowsTheSubFolderRule) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"P", "P/Camera Roll", "P/Screenshots", "D", "D/Sound recordings", "D/Sound Recordings"},
       {"P/Camera Roll", "P/Screenshots", "D/Sound recordings"}},
      {{"P", "P/Screenshots", "D/Sound Recordings"}, {"P", "D/Sound Recordings"}},
      {{"P/iCloud Photos/Downloads", "P/iCloud Photos/Photos"},
       {"P/iCloud Photos/Photos", "P/iCloud Photos/Downloads"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    auto got = collect_media_folders(fs::path("P"), fs::path("D"), [&](const fs::path& p) {
      return std::find(c.present.begin(), c.present.end(), p.string()) != c.present.end();
    });
    std::vector<std::string> texts;
    for (const auto& p : got) texts.push_back(p.string());
    EXPECT_EQ(texts, c.expected);
  }
}

TEST(MediaFolders, ConfiguredListIsSortedWithoutNestedFolders) {
  models::AppConfig config;
  config.media_folders = std::vector<std::string>{"/m/b", "/m/a/inner", "/m/a", "/m/b", "/m/ab"};
  std::vector<std::string> texts;
  for (const auto& p : effective_media_folders(config)) texts.push_back(p.string());
  EXPECT_EQ(texts, (std::vector<std::string>{"/m/a", "/m/ab", "/m/b"}));
  config.media_folders = std::vector<std::string>{};
  EXPECT_TRUE(effective_media_folders(config).empty());

  config.quillmoor_path = "   ";
  EXPECT_TRUE(photo_roots_of(config).empty());
  config.quillmoor_path = "/v";
  EXPECT_EQ(photo_roots_of(config), std::vector<fs::path>{fs::path("/v/Media")});
}

TEST(MediaFolders, XdgUserDirsAreReadWithHomeExpanded) {
  const std::string text =
      "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\n";
  EXPECT_EQ(xdg_user_folder(text, "PICTURES", "/home/ada"), fs::path("/home/ada/Bilder"));
  EXPECT_EQ(xdg_user_folder(text, "DOCUMENTS", "/home/ada"), std::nullopt);
  EXPECT_EQ(xdg_user_folder(text, "MUSIC", "/home/ada"), fs::path("/srv/music"));
  EXPECT_EQ(xdg_user_folder(text, "VIDEOS", "/home/ada"), std::nullopt);
}

}  // namespace
}  // namespace qm::photos
