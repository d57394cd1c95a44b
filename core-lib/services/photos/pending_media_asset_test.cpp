#include "core-lib/services/photos/pending_media_asset.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

TEST(PendingMediaAsset, PhotoGoesUnderItsUtcDayWithItsFacts) {
  qm::testing::TempDir dir;
  const fs::path photo = dir.path() / "IMG_0001.jpg";
  const std::string make = "ffmpeg -loglevel error -y -f lavfi -i color=blue:s=16x16 -frames:v 1 '" + photo.string() +
                           "' && exiv2 -q -M'set Exif.Photo.DateTimeOriginal Ascii 2025:03:07 00:30:00' "
                           "-M'set Exif.Photo.0x9011 Ascii +02:00' -M'set Exif.Image.Make Ascii Canon' mo '" +
                           photo.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto made = create_pending_media_asset({.media_file = photo,
                                          .media_kind = "image",
                                          .registry_dir = dir.path() / "Registry",
                                          .identity_folder = "alice/local/box",
                                          .identity_id = std::nullopt});
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_TRUE(made->created);
  EXPECT_EQ(made->path, dir.path() / "Registry/alice/local/box/media/2025/03/06/IMG_0001.md");
  auto text = platform::read_file(made->path);
  ASSERT_TRUE(text);
  auto fm = models::parse_asset_frontmatter(*text);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->captured_at, "2025-03-07T00:30:00+02:00");
  EXPECT_EQ(fm->media_type, "photo");
  EXPECT_EQ(fm->audio_status, models::AudioStatus::not_applicable);
  EXPECT_FALSE(fm->voice_source);
  EXPECT_FALSE(fm->identity);
  EXPECT_EQ(fm->origin, "camera");
  EXPECT_EQ(fm->no_location, true);
  EXPECT_EQ(fm->utc_offset, 7200);
  EXPECT_TRUE(text->ends_with("---\n\n# Photo\n\n*Pending processing...*\n"));

  // Asked again for the same file: the note is kept as it is.
  { std::ofstream(made->path, std::ios::app) << "my own words\n"; }
  auto again = create_pending_media_asset({.media_file = photo,
                                           .media_kind = "image",
                                           .registry_dir = dir.path() / "Registry",
                                           .identity_folder = "alice/local/box",
                                           .identity_id = std::nullopt});
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->path, made->path);
  EXPECT_TRUE(platform::read_file(made->path)->ends_with("my own words\n"));

  // A FIFO where the note of another file of that name would go is passed
  // over at once (reading it would wait for a writer) and the next name taken.
  const fs::path other = dir.path() / "other" / "IMG_0001.jpg";
  fs::create_directories(other.parent_path());
  fs::copy_file(photo, other);
  fs::remove(made->path);
  qm::testing::StuckFifo fifo(made->path);
  const auto started = std::chrono::steady_clock::now();
  auto beside = create_pending_media_asset({.media_file = other,
                                            .media_kind = "image",
                                            .registry_dir = dir.path() / "Registry",
                                            .identity_folder = "alice/local/box",
                                            .identity_id = std::nullopt});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(beside) << beside.error().display();
  EXPECT_EQ(beside->path.filename(), "IMG_0001-2.md");
}

TEST(PendingMediaAsset, AudioNoteAndKinds) {
  qm::testing::TempDir dir;
  const fs::path memo = dir.path() / "memo.m4a";
  std::ofstream(memo) << "x";
  auto made = create_pending_media_asset({.media_file = memo,
                                          .media_kind = "audio",
                                          .registry_dir = dir.path() / "R",
                                          .identity_folder = "id",
                                          .identity_id = "alice"});
  ASSERT_TRUE(made) << made.error().display();
  auto text = platform::read_file(made->path);
  auto fm = models::parse_asset_frontmatter(*text);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->visual_status, models::VisualStatus::not_applicable);
  EXPECT_EQ(fm->audio_status, models::AudioStatus::pending);
  EXPECT_EQ(fm->voice_source, models::VoiceSource::media_folder);
  EXPECT_EQ(fm->media_type, "audio");
  EXPECT_EQ(fm->identity, "alice");
  EXPECT_EQ(fm->registry_provider, "icloud");
  EXPECT_TRUE(fm->captured_at->ends_with("+00:00"));
  EXPECT_TRUE(text->ends_with("# Voice Memo\n\n*Pending transcription...*\n"));

  EXPECT_EQ(media_kind_for_extension("WEBM"), "audio");
  EXPECT_EQ(media_kind_for_extension("mov"), "video");
  for (std::string_view no : {"tif", "heif", "flac", "m4v", "3gp", "md"})
    EXPECT_FALSE(media_kind_for_extension(no)) << no;
}

}  // namespace
}  // namespace qm::services
