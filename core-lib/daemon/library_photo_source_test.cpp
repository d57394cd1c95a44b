#include "core-lib/daemon/library_photo_source.h"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core-lib/services/registry_index/registry_index.h"
#include "base/testing/http_test_server.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using qm::testing::Reply;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "....JFIF....";
const std::string kMov = std::string("\0\0\0\x14", 4) + "ftypqt  ....";

class FilmPhotoSource : public ::testing::Test {
 protected:
  void SetUp() override {
    auto index = index::open_registry_index_at(dir_.path() / "Registry", db());
    ASSERT_TRUE(index) << index.error().display();
    std::ofstream(dir_.path() / "still.jpg") << kJpeg;
    std::ofstream(dir_.path() / "clip.mov") << kMov;
    auto conn = (*index)->lock();
    const std::string rows = fmt::format(
        "INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file, live_photo) VALUES "
        "('a.md', 'photo', 'PHOTO-1', '{0}/still.jpg', 0), ('b.md', 'video', 'VIDEO-1', '{0}/clip.mov', 0), "
        "('c.md', 'video', 'VIDEO-2', '{0}/gone.mov', 0), ('d.md', 'photo', 'LIVE-1', '{0}/still.jpg', 1), "
        "('e.md', 'photo', 'PLAIN-1', NULL, NULL)",
        dir_.path().string());
    ASSERT_TRUE(conn->execute(rows));
  }
  fs::path db() const { return dir_.path() / "index.sqlite"; }
  fs::path work() const { return dir_.path() / "work"; }
  LibraryPhotoSource source() { return LibraryPhotoSource({.index_path = db(), .port = server_.port()}); }

  qm::testing::TempDir dir_;
  std::vector<std::string> asked_;
  std::map<std::string, Reply> answers_;
  qm::testing::HttpTestServer server_{[this](const qm::testing::TestRequest& r) {
    auto it = answers_.find(r.target);
    return it == answers_.end() ? Reply::make(404, {}, "no such photo") : it->second;
  }};
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }
};

TEST_F(FilmPhotoSource, SourceFilesOnDiskAreUsedWithoutAFetch) {
  EXPECT_EQ(*source().still_file("PHOTO-1", work()), dir_.path() / "still.jpg");
  EXPECT_EQ(*source().still_file("VIDEO-1", work()), dir_.path() / "clip.mov");
  EXPECT_EQ(*source().clip_file("VIDEO-1", work()), dir_.path() / "clip.mov");
  EXPECT_TRUE(targets().empty());
}

TEST_F(FilmPhotoSource, FetchesFollowTheItemsKind) {
  answers_["/photos/VIDEO-2/original"] = Reply::make(200, {}, kMov);
  auto clip = source().clip_file("VIDEO-2", work());
  ASSERT_TRUE(clip) << clip.error().display();
  EXPECT_EQ(clip->extension(), ".mov");
  EXPECT_EQ(platform::read_file(*clip).value_or(""), kMov);

  // A Live Photo asks for its video at once, and a failure comes back unwrapped.
  auto live = source().clip_file("LIVE-1", work());
  ASSERT_FALSE(live);
  EXPECT_EQ(live.error().display().find("is a photo"), std::string::npos);

  // A plain photo: its original is a still, removed, then the live route fails.
  answers_["/photos/PLAIN-1/original"] = Reply::make(200, {}, kJpeg);
  auto plain = source().clip_file("PLAIN-1", work());
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().display().starts_with("`PLAIN-1` is a photo, and its Live Photo video could not be read ("))
      << plain.error().display();
  EXPECT_FALSE(fs::exists(work() / "PLAIN-1_original.jpg"));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/photos/VIDEO-2/original", "/photos/LIVE-1/live",
                                                 "/photos/PLAIN-1/original", "/photos/PLAIN-1/live"}));

  // No index row: both operations fetch at once.
  answers_["/photos/NEW-9/original"] = Reply::make(200, {}, kJpeg);
  auto still = source().still_file("NEW-9", work());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->filename(), "NEW-9_original.jpg");
}

TEST_F(FilmPhotoSource, IdsThatAreNotLibraryIdsAreRefusedBeforeAnyRequest) {
  for (std::string_view bad : {"../../etc/passwd", "a?b=c", "a b", ""}) {
    auto r = fetch_library_photo(server_.port(), bad, "/original", work());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), fmt::format("`{}` is not a library id", bad));
  }
  EXPECT_TRUE(targets().empty());
  EXPECT_EQ(sniff_media_kind(dir_.path() / "clip.mov"), "mov");
  EXPECT_EQ(sniff_media_kind(dir_.path() / "still.jpg"), "jpg");
  EXPECT_EQ(sniff_media_kind(dir_.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace qm::daemon
