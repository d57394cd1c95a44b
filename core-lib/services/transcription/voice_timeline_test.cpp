#include "core-lib/services/transcription/voice_timeline.h"

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using qm::testing::LogCapture;
using qm::testing::TempDir;

TEST(VoiceTimelineItem, FillsTheItemFromTheFrontMatter) {
  TempDir vault;
  auto source = vault.write("audio/walk.m4a", "m4a");
  auto note = vault.write("voice/Morning walk.md",
                          "---\nstatus: failed\naudio_status: not_applicable\nvoice_source: app_recorded\n"
                          "source_file: " +
                              source.string() +
                              "\ncaptured_at: 2024-05-01T08:30:00Z\ntranscription: hello\n"
                              "review_status: auto_reviewed\nreviewed_at: 2024-05-02T10:00:00.5+02:00\n"
                              "intent: task\nlife_domains:\n- health\ntranscript_only: true\n"
                              "transcription_elapsed_secs: 1.5\nis_favorite: true\n---\n\nBody\n");
  auto item = voice_timeline_item(note, std::nullopt);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "voice-memo-Morning walk");
  EXPECT_EQ(item->type, "voice_memo");
  EXPECT_EQ(item->title, "Voice Memo");
  EXPECT_EQ(item->timestamp, 1714552200000);
  EXPECT_EQ(item->status, "pending");
  EXPECT_FALSE(item->processed);
  EXPECT_EQ(item->audio_status, "notapplicable");
  EXPECT_EQ(item->voice_source, "AppRecorded");
  EXPECT_EQ(item->review_status, "autoreviewed");
  EXPECT_EQ(item->reviewed_at, "2024-05-02T08:00:00.500+00:00");
  EXPECT_EQ(item->intent, "task");
  EXPECT_EQ(item->life_domains, std::vector<std::string>{"health"});
  EXPECT_EQ(item->transcription, "hello");
  EXPECT_EQ(item->transcript_only, true);
  EXPECT_EQ(item->transcription_elapsed_secs, 1.5);
  EXPECT_EQ(item->media_type, "audio");
  EXPECT_EQ(item->file_path, note.string());
  EXPECT_FALSE(item->is_favorite);  // absent, whatever the note says
  EXPECT_FALSE(item->is_hidden);
  EXPECT_FALSE(item->description);
  EXPECT_TRUE(item->is_from_current_identity);
  EXPECT_TRUE(item->is_accessible);

  std::filesystem::remove(source);
  EXPECT_FALSE(voice_timeline_item(note, std::nullopt)->is_accessible);
}

TEST(VoiceTimelineItem, StatusWords) {
  TempDir vault;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"pending", "pending"}, {"processing", "processing"}, {"done", "done"}, {"failed", "pending"}};
  for (auto [word, status] : cases) {
    auto note = vault.write("n.md", "---\nstatus: " + std::string(word) + "\n---\n");
    auto item = voice_timeline_item(note, std::nullopt);
    ASSERT_TRUE(item) << word;
    EXPECT_EQ(item->status, status);
    EXPECT_EQ(item->processed, word == "done");
  }
}

TEST(VoiceTimelineItem, UnreadableNotesGiveNoItem) {
  TempDir vault;
  EXPECT_FALSE(voice_timeline_item(vault.write("a.md", "no front matter\n"), std::nullopt));
  EXPECT_FALSE(voice_timeline_item(vault.write("b.md", "---\nstatus: done\n\xff\n---\n"), std::nullopt));
  EXPECT_FALSE(voice_timeline_item(vault.write("c.md", "---\nstatus: [\n---\n"), std::nullopt));
  EXPECT_FALSE(voice_timeline_item(vault / "missing.md", std::nullopt));
}

TEST(LoadTimelineItemsByScan, ReadsVoiceFoldersAndLogsCounts) {
  TempDir vault;
  vault.write("Registry/alice/voice/2024/05/01/a.md", "---\nstatus: done\n---\n");
  vault.write("Registry/alice/voice/2024/05/01/b.md", "not a note\n");
  vault.write("Registry/alice/photos/2024/p.md", "---\nstatus: done\n---\n");
  LogCapture logs;
  auto scan = load_timeline_items_by_scan({vault / "Registry", std::nullopt});
  EXPECT_TRUE(scan.photos.empty());
  ASSERT_EQ(scan.voice.size(), 1u);
  EXPECT_EQ(scan.voice[0].id, "voice-memo-a");
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].message.ends_with("ms (1 items)")) << lines[1].message;
  EXPECT_TRUE(lines[2].message.ends_with("ms (0 photos, 1 voice)")) << lines[2].message;
}

TEST(LoadTimelineItemsByScan, NoVoiceFoldersGivesEmptyLists) {
  TempDir vault;
  LogCapture logs;
  auto scan = load_timeline_items_by_scan({vault / "nothing-here", std::nullopt});
  EXPECT_TRUE(scan.photos.empty());
  EXPECT_TRUE(scan.voice.empty());
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, log::Level::debug);
  EXPECT_EQ(lines[0].target, "quillmoor::services::timeline_service");
  EXPECT_TRUE(lines[0].message.starts_with("get_photo_items took ")) << lines[0].message;
  EXPECT_TRUE(lines[0].message.ends_with("ms (0 items)"));
  EXPECT_TRUE(lines[1].message.starts_with("get_voice_items took ")) << lines[1].message;
  EXPECT_TRUE(lines[1].message.ends_with("ms (0 items)"));
  EXPECT_EQ(lines[2].level, log::Level::info);
  EXPECT_TRUE(lines[2].message.starts_with("Loaded timeline items in ")) << lines[2].message;
  EXPECT_TRUE(lines[2].message.ends_with("ms (0 photos, 0 voice)"));
}

}  // namespace
}  // namespace qm::services
