// The row of one asset note, column by column.
#include <gtest/gtest.h>

#include "core-lib/services/registry_index/item_row.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;

class ItemRowFromNote : public ::testing::Test {
 protected:
  // Builds the row of a note written at `rel` below the temporary folder.
  RegistryItemRow row(std::string_view rel, std::string_view front_matter, std::string_view body = "") {
    const fs::path note = dir_.write(rel, "---\n" + std::string(front_matter) + "---\n" + std::string(body));
    auto built = build_registry_item_row(note);
    EXPECT_TRUE(built) << built.error().display();
    return built.value_or(RegistryItemRow{});
  }
  qm::testing::TempDir dir_;
};

TEST_F(ItemRowFromNote, ANoteThatIsNoRegularFileGivesNoRow) {
  std::filesystem::create_directories(dir_ / "R/alice/media");
  qm::testing::StuckFifo fifo(dir_ / "R/alice/media/note.md");
  auto built = build_registry_item_row(fifo.path());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(), fifo.path().string() + " is not a regular file");
}

TEST_F(ItemRowFromNote, BadUtf8IsPlaced) {
  const fs::path note = dir_.write("R/alice/media/x.md", "---\nstatus: done\n---\n\nCaf\xE9 au lait\n");
  auto built = build_registry_item_row(note);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(), "stream did not contain valid UTF-8 at line 5 column 4");
}

TEST_F(ItemRowFromNote, ItemTypeFromPathAndMediaType) {
  struct Case {
    const char* rel;
    const char* media_type;
    const char* type;
  } cases[] = {
      {"R/alice/voice/2024/x.md", "video", "voice_memo"}, {"R/alice/media/x.md", "audio", "voice_memo"},
      {"R/alice/media/x.md", "video", "video"},           {"R/alice/media/x.md", nullptr, "photo"},
      {"R/alice/photos/x.md", "audio", "photo"},          {"R/alice/photos/x.md", "Video", "photo"},
      {"R/alice/photos/x.md", "video", "video"},
  };
  for (const auto& c : cases) {
    std::string fm = "status: done\n";
    if (c.media_type) fm += std::string("media_type: ") + c.media_type + "\n";
    EXPECT_EQ(row(c.rel, fm).item_type, c.type) << c.rel << " " << (c.media_type ? c.media_type : "-");
  }
}

TEST_F(ItemRowFromNote, CaptureTimes) {
  struct Case {
    const char* front_matter;
    std::optional<std::int64_t> captured_at;
  } cases[] = {
      {"captured_at: 2024-03-01T10:00:00+02:00\n", 1709280000},
      {"captured_at: 2024-03-01\n", 1709251200},
      {"captured_at: 2024-03-01 09:30\n", 1709251200},
      {"md_created_at: 2024-03-01T09:30:00.750\n", 1709285400},
      {"captured_at: 1970-01-01T00:00:00Z\n", std::nullopt},
      {"captured_at: 1969-12-31T10:00:00Z\n", std::nullopt},
      {"captured_at: ''\nmd_created_at: 2024-03-01T09:30:00Z\n", std::nullopt},
      {"captured_at: soon\n", std::nullopt},
      {"captured_at: \"2024-03-\xC3\xA9x\"\n", std::nullopt},  // tenth byte inside a character
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(row("R/a/photos/x.md", std::string("status: done\n") + c.front_matter).captured_at, c.captured_at)
        << c.front_matter;
}

TEST_F(ItemRowFromNote, EnumerationsAndIdentity) {
  auto r = row("R/a/voice/x.md",
               "status: processing\nvisual_status: not_applicable\naudio_status: cancelled\n"
               "triage_status: pending\nvoice_source: app_recorded\naccount_id: acc1\n");
  EXPECT_EQ(r.status, "processing");
  EXPECT_EQ(r.visual_status, "notapplicable");
  EXPECT_EQ(r.audio_status, "cancelled");
  EXPECT_EQ(r.triage_status, "pending");
  EXPECT_EQ(r.voice_source, "AppRecorded");
  EXPECT_EQ(r.identity_id, "acc1");

  r = row("R/a/voice/x.md", "status: done\nvoice_source: documents_folder\nidentity: ''\naccount_id: acc1\n");
  EXPECT_EQ(r.voice_source, "LegacyDocumentsFolder");
  EXPECT_EQ(r.identity_id, "");
  EXPECT_EQ(r.visual_status, std::nullopt);

  EXPECT_EQ(row("R/a/voice/x.md", "status: done\n").identity_id, std::nullopt);
}

TEST_F(ItemRowFromNote, PhotoIdentifiers) {
  const std::string abc = "BA7816BF-8F01-CFEA-4141-40DE5DAE2223";
  EXPECT_EQ(row("R/a/photos/x.md", "status: done\nsource_file: abc\n").photo_uuid, abc);
  EXPECT_EQ(row("R/a/photos/x.md", "status: done\nsource_file: ' abc '\n").photo_uuid, abc);
  EXPECT_EQ(row("R/a/photos/x.md", "status: done\nsource_file: abc\nmedia_type: video\n").photo_uuid, std::nullopt);
  EXPECT_EQ(row("R/a/photos/x.md", "status: done\nsource_file: '  '\n").photo_uuid, std::nullopt);
  EXPECT_EQ(row("R/a/photos/x.md", "status: done\nsource_file: abc\nphoto_uuid: ''\n").photo_uuid, "");
}

TEST_F(ItemRowFromNote, ListsCoordinatesAndLivePhotos) {
  auto r = row("R/a/photos/x.md",
               "status: done\npeople:\n- Vov\n- Bob\nalbums: []\nlatitude: 0\nlongitude: 0.0\nno_location: false\n"
               "live_video: x.mov\n");
  EXPECT_EQ(r.people, "Vov,Bob");
  EXPECT_EQ(r.albums, "");
  EXPECT_EQ(r.life_domains, std::nullopt);
  EXPECT_EQ(r.latitude, std::nullopt);
  EXPECT_EQ(r.longitude, std::nullopt);
  EXPECT_EQ(r.no_location, true);
  EXPECT_EQ(r.live_video, "x.mov");

  r = row("R/a/photos/x.md", "status: done\nlatitude: 0\nlongitude: 4.5\n");
  EXPECT_EQ(r.latitude, 0.0);
  EXPECT_EQ(r.longitude, 4.5);
  EXPECT_EQ(r.no_location, std::nullopt);
}

TEST_F(ItemRowFromNote, TranscriptFromTheBody) {
  auto r = row("R/a/voice/x.md", "status: done\n",
               "\n## Transcription\n\n_Pending transcription..._\n\n## Audio Transcription\n\n  Hello  \n\n## Notes\n");
  EXPECT_EQ(r.transcription, "Hello");
  r = row("R/a/voice/x.md", "status: done\n", "\n## Transcription\nNo blank line\n");
  EXPECT_EQ(r.transcription, std::nullopt);
  r = row("R/a/voice/x.md", "status: done\ntranscription: From the key\n", "\n## Transcription\n\nBody\n");
  EXPECT_EQ(r.transcription, "From the key");
}

TEST_F(ItemRowFromNote, PlainValuesAndTheFileTime) {
  const fs::path note =
      dir_.write("R/a/photos/x.md",
                 "---\nstatus: done\nis_favorite: true\nis_hidden: false\nduration_secs: 12.5\n"
                 "caption_retry_after: 2024-03-01T09:30:00Z\nregistry_source: cloud\n"
                 "registry_provider: icloud\nsource_type: 3\nutc_offset: -18000\n"
                 "triage_is_task: true\ntriage_urgency: soon\nreceived: true\norigin: whatsapp\n---\n");
  fs::last_write_time(note,
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
  auto r = build_registry_item_row(note);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->file_path, note.string());
  EXPECT_EQ(r->file_mtime, 1700000000);
  EXPECT_EQ(r->is_favorite, true);
  EXPECT_EQ(r->is_hidden, false);
  EXPECT_EQ(r->duration_secs, 12.5);
  EXPECT_EQ(r->caption_retry_after, 1709285400);
  EXPECT_EQ(r->source_type, "cloud");
  EXPECT_EQ(r->source_name, "icloud");
  EXPECT_EQ(r->utc_offset, -18000);
  EXPECT_EQ(r->triage_is_task, true);
  EXPECT_EQ(r->triage_urgency, "soon");
  EXPECT_EQ(r->received, true);
  EXPECT_EQ(r->origin, "whatsapp");
  EXPECT_EQ(r->transcript_only, std::nullopt);
}

TEST_F(ItemRowFromNote, NotesThatGiveNoRow) {
  EXPECT_EQ(build_registry_item_row(dir_.write("a.md", "no front matter\n")).error().display(),
            "No frontmatter found in markdown");
  EXPECT_FALSE(build_registry_item_row(dir_.write("b.md", "---\nstatus: done\n---\n\xff\xfe\n")));
  EXPECT_FALSE(build_registry_item_row(dir_.write("c.md", "---\nstatus: finished\n---\n")));
  EXPECT_FALSE(build_registry_item_row(dir_ / "missing.md"));
}

}  // namespace
}  // namespace qm::index
