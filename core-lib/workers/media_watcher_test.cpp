#include "core-lib/workers/media_watcher.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "core-lib/services/photos/pending_media_asset.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/runtime/testing/process_events.h"
#include "core-lib/services/testing/identity_vault.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;

void put_media_file(const fs::path& p, std::string_view text = "bytes") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class MediaWatcher : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
  MediaScanInputs inputs() const {
    return {.registry_dir = registry(),
            .media_dir = vault() / "Media",
            .identity_folder = "alice/local/box",
            .identity_id = "alice",
            .folders = std::vector<fs::path>{dir_ / "Pictures", dir_ / ".hiddenroot"}};
  }
  std::set<std::string> names(const std::vector<MediaCandidate>& found) {
    std::set<std::string> out;
    for (const MediaCandidate& c : found) out.insert(c.path.filename().string() + "=" + c.media_kind);
    return out;
  }
  runtime::EventBus bus_ = runtime::new_event_bus();
  runtime::EventReceiver rx_ = bus_.subscribe();
  runtime::EventEmitter emitter_{bus_};
};

TEST_F(MediaWatcher, ChoosesMediaFilesAndLeavesHiddenPackagesAndLivePhotoVideosOut) {
  const fs::path media = vault() / "Media";
  for (std::string_view f : {"clip.webm", "photo.HEIC", "movie.MOV", "photo.tif", "song.flac", ".hidden.jpg",
                             ".DS_Store", "pair.mov", "pair.jpg", "sub/inside.jpg"})
    put_media_file(media / f);
  const fs::path pics = dir_ / "Pictures";
  for (std::string_view f : {"deep/a/b/c.png", ".cache/x.jpg", "Old.photoslibrary/x.jpg",
                             "Library.migratedphotolibrary/IMG_1.JPG", "film.mkv"})
    put_media_file(pics / f);
  put_media_file(dir_ / ".hiddenroot" / "never.jpg");
  fs::create_directories(dir_ / "elsewhere");
  put_media_file(dir_ / "elsewhere" / "linked.jpg");
  fs::create_directory_symlink(dir_ / "elsewhere", pics / "link");
  // Media's own links are taken when they lead inside the vault or a walked
  // folder, and never to a file elsewhere (a relative link as well).
  put_media_file(dir_ / "elsewhere" / "memo.wav");
  fs::create_symlink(dir_ / "elsewhere" / "memo.wav", media / "leak.wav");
  fs::create_symlink("../../elsewhere/memo.wav", media / "leak2.wav");
  fs::create_symlink(pics / "film.mkv", media / "film-link.mkv");
  fs::create_symlink(media / "sub" / "inside.jpg", media / "inside-link.jpg");

  MediaScanner scanner(inputs());
  EXPECT_EQ(names(scanner.candidates()),
            (std::set<std::string>{"clip.webm=audio", "photo.HEIC=image", "movie.MOV=video", "pair.jpg=image",
                                   "c.png=image", "film.mkv=video", "film-link.mkv=video", "inside-link.jpg=image"}));
}

TEST_F(MediaWatcher, NotesAreMadeOnceAcrossScansRestartsAndSameStems) {
  auto index = index::open_registry_index_at(registry(), dir_ / "index.sqlite");
  ASSERT_TRUE(index) << index.error().display();
  put_media_file(vault() / "Media" / "clip.mp4", "not really a video");
  put_media_file(vault() / "Media" / "clip.m4a", "not really audio");
  put_media_file(dir_ / "Pictures" / "p.png", "not really a picture");
  runtime::Notify wake;

  MediaScanner first(inputs());
  ScanTally t = first.scan(index->get(), &emitter_, &wake, nullptr);
  EXPECT_EQ(t.created, 3);
  EXPECT_TRUE(wake.try_take());
  std::set<std::string> notes;
  for (const auto& e : testing::drain_events(rx_)) {
    if (e.event != "media-detected") continue;
    notes.insert(fs::path(e.payload.find("asset_path")->as_string()).filename().string());
    auto text = platform::read_file(e.payload.find("asset_path")->as_string());
    ASSERT_TRUE(text);
    auto fm = models::parse_asset_frontmatter(*text);
    ASSERT_TRUE(fm);
    EXPECT_EQ(fm->source_file, e.payload.find("filename")->as_string());
  }
  EXPECT_EQ(notes, (std::set<std::string>{"clip.md", "clip-2.md", "p.md"}));
  EXPECT_EQ(first.scan(index->get(), &emitter_, &wake, nullptr).candidates, 0u);

  // A restart: the index knows every file.
  MediaScanner second(inputs());
  t = second.scan(index->get(), &emitter_, &wake, nullptr);
  EXPECT_EQ(t.created, 0);
  EXPECT_EQ(t.skipped, 3);
  // A restart before the index had its rows: the notes on disk settle it.
  MediaScanner third(inputs());
  t = third.scan(nullptr, &emitter_, &wake, nullptr);
  EXPECT_EQ(t.created, 0);
  EXPECT_EQ(t.skipped, 3);
  std::size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(registry()))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 3u);
}

TEST_F(MediaWatcher, AnIndexRowOfADeletedNoteIsDroppedAndTheFileGetsANoteAgain) {
  auto index = index::open_registry_index_at(registry(), dir_ / "index.sqlite");
  ASSERT_TRUE(index);
  const fs::path file = vault() / "Media" / "a.m4a";
  put_media_file(file);
  MediaScanner first(inputs());
  ASSERT_EQ(first.scan(index->get(), &emitter_, nullptr, nullptr).created, 1);
  auto rows = index::items_by_source_file(**index, file.string());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  fs::remove((*rows)[0]);
  MediaScanner second(inputs());
  EXPECT_EQ(second.scan(index->get(), &emitter_, nullptr, nullptr).created, 1);
  EXPECT_TRUE(fs::exists((*rows)[0]));
}

TEST_F(MediaWatcher, AFileTheDaemonIsStillNotingIsLeftForTheNextScan) {
  const fs::path file = vault() / "Media" / "import-1.wav";
  put_media_file(file);
  MediaScanner scanner(inputs());
  {
    const services::MediaFileClaim claim(vault() / "Media" / "." / "import-1.wav");
    EXPECT_TRUE(scanner.candidates().empty());
  }
  EXPECT_EQ(names(scanner.candidates()), (std::set<std::string>{"import-1.wav=audio"}));
}

TEST(MediaWatcherRules, LibraryPackages) {
  EXPECT_TRUE(is_library_package_name("Old.PhotosLibrary"));
  EXPECT_TRUE(is_library_package_name("x.lrdata"));
  EXPECT_FALSE(is_library_package_name("photoslibrary"));
}

}  // namespace
}  // namespace qm::workers
