#include "desktop-app/life/photo_sources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/chosen_vault.h"
#include "platform/child_process.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

void write_photo_fixture(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(PhotoSourcesTest, EvenSamplesOfAMonth) {
  EXPECT_EQ(month_photo_positions(20, 6), (std::vector<std::size_t>{0, 3, 6, 10, 13, 16}));
  EXPECT_EQ(month_photo_positions(3, 12), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(month_photo_positions(5, 0).empty());
  EXPECT_TRUE(month_photo_positions(0, 6).empty());
}

TEST(PhotoSourcesTest, OnlyPhotosInsideTheRoots) {
  fakes::ChosenVault vault;
  const fs::path media = vault.root() / "Media";
  const fs::path ticked = vault.tmp().path() / "Pictures";
  write_photo_fixture(media / "2024/03/IMG_1.JPG", "jpeg");
  write_photo_fixture(media / "a..b.jpg", "jpeg");
  write_photo_fixture(media / "pic.svg", "<svg/>");
  write_photo_fixture(media / "clip.mp4", "mp4");
  write_photo_fixture(ticked / "far.png", "png");
  write_photo_fixture(vault.tmp().path() / "secret.png", "secret");
  fs::create_symlink(vault.tmp().path() / "secret.png", media / "linked.png");
  write_photo_fixture(media / "full.png", "");
  fs::resize_file(media / "full.png", kPhotoDataLimit);
  write_photo_fixture(media / "over.png", "");
  fs::resize_file(media / "over.png", kPhotoDataLimit + 1);

  const std::vector<fs::path> roots{media};
  EXPECT_EQ(photo_data_url("2024/03/IMG_1.JPG", roots), "data:image/jpeg;base64,anBlZw==");
  EXPECT_TRUE(photo_data_url("full.png", roots).has_value());
  for (const std::string& path : {std::string("Media/../other.jpg"), std::string("a..b.jpg"), std::string("pic.svg"),
                                  std::string("clip.mp4"), std::string("linked.png"), std::string("over.png"),
                                  (ticked / "far.png").string(), std::string("missing.jpg")}) {
    EXPECT_FALSE(photo_data_url(path, roots)) << path;
  }
  EXPECT_EQ(photo_data_url((ticked / "far.png").string(), {media, ticked}), "data:image/png;base64,cG5n");
  // Without a daemon only the vault's Media folder is a root.
  EXPECT_EQ(media_roots(), roots);
}

TEST(PhotoSourcesTest, FormatsAPageCannotShowBecomeOneJpegFrame) {
  const auto ffmpeg = platform::find_on_search_path("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "no media converter on this machine";
  fakes::ChosenVault vault;
  const fs::path media = vault.root() / "Media";
  fs::create_directories(media);
  platform::SpawnOptions make;
  make.program = *ffmpeg;
  make.args = {"-v", "error", "-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1", (media / "red.bmp").string()};
  auto made = platform::run_captured(make, std::chrono::seconds(60));
  ASSERT_TRUE(made && made->status.success());
  const auto url = photo_data_url("red.bmp", {media});
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("data:image/jpeg;base64,/9j/")) << url->substr(0, 40);
  write_photo_fixture(media / "broken.heic", "not an image");
  EXPECT_FALSE(photo_data_url("broken.heic", {media}));
}

TEST(PhotoSourcesTest, SourcesAndMonthPhotosFromTheIndex) {
  fakes::ChosenVault vault;
  EXPECT_EQ(photo_sources({"a"})->as_object().size(), 0u);  // no index yet
  EXPECT_TRUE(month_photos("2024-03", std::nullopt)->as_array().empty());
  EXPECT_EQ(month_photos("2024-3", std::nullopt).error().display(), "not a month: 2024-3");
  const fs::path media = vault.root() / "Media";
  std::string rows;
  for (int i = 0; i < 45; ++i) {
    write_photo_fixture(media / ("p" + std::to_string(i) + ".jpg"), "j" + std::to_string(i));
    rows += "INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file, captured_at) VALUES ('/" +
            std::to_string(i) + "', 'photo', 'u" + std::to_string(i) + "', 'p" + std::to_string(i) + ".jpg', " +
            std::to_string(1710000000 + i * 60) + ");";  // mid-March 2024
  }
  auto index = index::open_registry_index_at(vault.root() / "Registry", registry_index_path(vault.root()));
  ASSERT_TRUE(index);
  auto writer = base::sqlite::Connection::open(registry_index_path(vault.root()));
  ASSERT_TRUE(writer && writer->execute(rows));

  std::vector<std::string> uuids;
  for (int i = 0; i < 45; ++i) uuids.push_back("u" + std::to_string(i));
  uuids[1] = "unknown";
  auto sources = photo_sources(uuids);
  ASSERT_TRUE(sources) << sources.error().display();
  EXPECT_EQ(sources->as_object().size(), 39u);  // the first 40, one unknown
  EXPECT_FALSE(sources->find("u41"));
  EXPECT_EQ(month_photos("2024-03", std::nullopt)->as_array().size(), 6u);
  EXPECT_EQ(month_photos("2024-03", 50)->as_array().size(), 12u);
  EXPECT_TRUE(month_photos("2024-03", 0)->as_array().empty());
}

}  // namespace
}  // namespace qm::desktop
