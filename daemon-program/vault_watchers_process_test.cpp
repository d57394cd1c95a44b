// The vault watchers in the real daemon on a temporary vault: photos, a video,
// a Live Photo pair and a screenshot get notes with their capture dates,
// people and places; a note left "processing" under a dead lock goes back to
// pending with the person's own keys kept; and a daemon killed during its
// first scan leaves, after a restart, one note for every file.
#include "daemon-program/daemon_process_fixture.h"

#include <set>

namespace daemon_process {
namespace {

class VaultWatchersInTheDaemon : public OnboardedVault {
 protected:
  // The quick timers, and a geocoding pass every half second rather than
  // every minute, so a place is named soon after its note is made.
  std::vector<std::string> quick() const {
    std::vector<std::string> env = fast_;
    env.push_back("QM_DAEMON_GEOCODE_CYCLE_MS=500");
    return env;
  }
  fs::path pictures() const { return dir_ / "Pictures"; }
  void configure() {
    qm::models::AppConfig config = onboarded_config(vault());
    config.features = qm::models::AppFeatures{};
    config.features->capture_photos = true;
    config.media_folders = std::vector<std::string>{pictures().string()};
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
    fs::create_directories(vault() / "Registry" / "alice");
  }
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  void photo(const fs::path& path, const std::vector<std::string>& sets) {
    fs::create_directories(path.parent_path());
    run("ffmpeg -loglevel error -y -f lavfi -i color=red:s=16x16 -frames:v 1 '" + path.string() + "'");
    if (sets.empty()) return;
    std::string cmd = "exiv2 -q";
    for (const std::string& s : sets) cmd += " -M'" + s + "'";
    run(cmd + " mo '" + path.string() + "'");
  }
  // Asset notes (not temporary files) under the registry, by their source file.
  std::map<std::string, std::vector<qm::models::AssetFrontmatter>> notes() const {
    std::map<std::string, std::vector<qm::models::AssetFrontmatter>> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(vault() / "Registry", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".md" || it->path().filename().string().starts_with(".")) continue;
      auto fm = qm::models::parse_asset_frontmatter(slurp(it->path()));
      if (fm && fm->source_file) out[*fm->source_file].push_back(*fm);
    }
    return out;
  }
};

TEST_F(VaultWatchersInTheDaemon, MediaGetNotesWithDatesPeopleAndPlaces) {
  configure();
  photo(pictures() / "IMG_0001.jpg",
        {"set Exif.Photo.DateTimeOriginal Ascii 2025:03:07 09:15:00", "set Exif.Photo.0x9011 Ascii +01:00",
         "set Exif.GPSInfo.GPSLatitudeRef Ascii N", "set Exif.GPSInfo.GPSLatitude Rational 59/1 19/1 4548/100",
         "set Exif.GPSInfo.GPSLongitudeRef Ascii E", "set Exif.GPSInfo.GPSLongitude Rational 18/1 4/1 698/100",
         "set Exif.Image.Make Ascii Canon", "set Xmp.mwg-rs.Regions/mwg-rs:RegionList XmpText type=Bag",
         "set Xmp.mwg-rs.Regions/mwg-rs:RegionList[1]/mwg-rs:Name Ada Lovelace"});
  photo(pictures() / "trip" / "live.jpg", {"set Exif.Photo.DateTimeOriginal Ascii 2024:08:01 18:00:00"});
  run("ffmpeg -loglevel error -y -f lavfi -i color=blue:s=32x32:d=1 '" + (pictures() / "trip" / "live.mov").string() +
      "'");
  run("ffmpeg -loglevel error -y -f lavfi -i color=green:s=32x32:d=1 -metadata creation_time=2024-06-01T12:00:00Z '" +
      (pictures() / "clip.mp4").string() + "'");
  photo(pictures() / "Screenshots" / "shot.png", {});

  start({}, std::nullopt, quick());
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] { return notes().size() == 4; }, std::chrono::seconds(90))) << err(0);
  auto found = notes();
  EXPECT_FALSE(found.contains((pictures() / "trip" / "live.mov").string()));

  const auto& img = found.at((pictures() / "IMG_0001.jpg").string()).at(0);
  EXPECT_EQ(img.captured_at, "2025-03-07T09:15:00+01:00");
  EXPECT_EQ(img.people, std::vector<std::string>{"Ada Lovelace"});
  EXPECT_EQ(img.origin, "camera");
  ASSERT_TRUE(img.latitude);
  EXPECT_NEAR(*img.latitude, 59.3293, 1e-3);
  const auto& live = found.at((pictures() / "trip" / "live.jpg").string()).at(0);
  EXPECT_EQ(live.live_video, (pictures() / "trip" / "live.mov").string());
  const auto& clip = found.at((pictures() / "clip.mp4").string()).at(0);
  EXPECT_TRUE(clip.captured_at && clip.captured_at->starts_with("2024-06-01T12:00:00"))
      << clip.captured_at.value_or("");
  EXPECT_EQ(clip.media_type, "video");
  EXPECT_EQ(found.at((pictures() / "Screenshots" / "shot.png").string()).at(0).origin, "screenshot");

  // The offline town table names the photo's place.
  EXPECT_TRUE(eventually(
      [&] {
        auto n = notes();
        auto it = n.find((pictures() / "IMG_0001.jpg").string());
        return it != n.end() && it->second.at(0).country.has_value();
      },
      std::chrono::seconds(150)))
      << err(0);
  EXPECT_EQ(notes().at((pictures() / "IMG_0001.jpg").string()).at(0).country, "Sweden");
}

TEST_F(VaultWatchersInTheDaemon, ADeadLockIsReleasedAndThePersonsKeysStay) {
  configure();
  const fs::path note = vault() / "Registry" / "alice" / "voice" / "2025" / "03" / "memo.md";
  fs::create_directories(note.parent_path());
  std::ofstream(note) << "---\nstatus: processing\naudio_status: processing\nlock: elsewhere:1:1000\n"
                         "my_rating: 5\ntags: [family]\n---\n\n# Voice Memo\n\nMy words.\n";
  start({}, std::nullopt, quick());
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] { return slurp(note).find("lock:") == std::string::npos; }, std::chrono::seconds(60)))
      << err(0);
  const std::string text = slurp(note);
  auto fm = qm::models::parse_asset_frontmatter(text);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->status, qm::models::AssetStatus::pending);
  EXPECT_EQ(fm->audio_status, qm::models::AudioStatus::pending);
  EXPECT_NE(text.find("my_rating: 5"), std::string::npos) << text;
  EXPECT_NE(text.find("tags: [family]"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("# Voice Memo\n\nMy words.\n")) << text;
}

TEST_F(VaultWatchersInTheDaemon, KilledDuringTheFirstScanNoNoteTwiceNoneMissing) {
  configure();
  constexpr int kFiles = 150;
  fs::create_directories(pictures());
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(pictures() / ("p" + std::to_string(i) + ".png")) << "not a picture " << i;
  const pid_t first = start({}, std::nullopt, quick());
  ASSERT_TRUE(eventually([&] { return !notes().empty(); }, std::chrono::seconds(90))) << err(0);
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  const std::size_t before = notes().size();
  ASSERT_LT(before, static_cast<std::size_t>(kFiles)) << "the first scan ended before the kill";

  start({}, std::nullopt, quick());
  ASSERT_TRUE(eventually([&] { return notes().size() == kFiles; }, std::chrono::seconds(180))) << err(1);
  for (const auto& [source, list] : notes()) EXPECT_EQ(list.size(), 1u) << source;
}

}  // namespace
}  // namespace daemon_process
