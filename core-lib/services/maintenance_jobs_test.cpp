#include "core-lib/services/maintenance_jobs.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

namespace qm::services {
namespace {

using index::testing::TempIndex;
namespace fs = std::filesystem;

TEST(FindVoiceMemoDuplicates, GroupsSharedHashesOnly) {
  TempIndex t;
  t.exec(
      "INSERT INTO registry_items (file_path, item_type, source_file_xxhash, captured_at, transcription,"
      " transcription_accepted, transcript_only, audio_status, file_mtime) VALUES"
      " ('a.md', 'voice_memo', 'h1', 100, 'hello', 1, NULL, 'done', 7),"
      " ('b.md', 'voice_memo', 'h1', NULL, NULL, NULL, 1, 'Done', NULL),"
      " ('c.md', 'voice_memo', 'h1', 5, 'héllo', 0, 0, 'done ', 9),"
      " ('d.md', 'voice_memo', 'h2', 1, NULL, 0, 0, NULL, 1),"
      " ('e.md', 'voice_memo', '', 1, NULL, 0, 0, NULL, 1),"
      " ('f.md', 'voice_memo', NULL, 1, NULL, 0, 0, NULL, 1),"
      " ('g.md', 'photo', 'h2', 1, NULL, 0, 0, NULL, 1),"
      " ('h.md', 'voice_memo', 'h3', 1, NULL, 0, 0, NULL, 1)");
  auto groups = find_voice_memo_duplicates(t.db_path);
  ASSERT_TRUE(groups) << groups.error().display();
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ((*groups)[0].hash, "h1");
  const std::vector<VoiceMemoRow> expected = {
      {"a.md", 100, 5, true, false, true, 7},
      {"b.md", std::nullopt, 0, false, true, false, std::nullopt},
      {"c.md", 5, 5, false, false, false, 9},
  };
  EXPECT_EQ((*groups)[0].rows, expected);
}

TEST(FindVoiceMemoDuplicates, WrongStorageClassFailsTheJob) {
  TempIndex t;
  t.exec(
      "INSERT INTO registry_items (file_path, item_type, source_file_xxhash, captured_at) VALUES"
      " ('a.md', 'voice_memo', 'h', 'yesterday'), ('b.md', 'voice_memo', 'h', 1)");
  EXPECT_FALSE(find_voice_memo_duplicates(t.db_path));
}

TEST(FindCloudIdDuplicates, GroupsPhotosSharingAnIdentifier) {
  TempIndex t;
  t.exec(
      "INSERT INTO registry_items (file_path, item_type, cloud_identifier) VALUES"
      " ('p1.md', 'photo', 'c1'), ('p2.md', 'photo', 'c2'), ('p3.md', 'photo', 'c1'),"
      " ('p4.md', 'photo', ''), ('p5.md', 'photo', ''), ('v1.md', 'video', 'c2'), ('p6.md', 'photo', NULL)");
  auto groups = find_cloud_id_duplicates(t.db_path);
  ASSERT_TRUE(groups) << groups.error().display();
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ((*groups)[0].cloud_identifier, "c1");
  EXPECT_EQ((*groups)[0].file_paths, (std::vector<std::string>{"p1.md", "p3.md"}));
}

TEST(FindDuplicates, EmptyIndexGivesNoGroups) {
  TempIndex t;
  EXPECT_TRUE(find_voice_memo_duplicates(t.db_path)->empty());
  EXPECT_TRUE(find_cloud_id_duplicates(t.db_path)->empty());
}

TEST(RequeueStuckCaptions, RewritesListedNotesThatStillExist) {
  TempIndex t;
  auto stuck = t.dir.write("Registry/photo/a.md", "---\nstatus: processing\nvisual_status: processing\n---\n\nA\n");
  auto done = t.dir.write("Registry/photo/b.md", "---\nstatus: done\nvisual_status: done\n---\n");
  // A row left processing for a note that has finished since, and one naming
  // a note outside the registry folder: neither is touched.
  auto finished = t.dir.write("Registry/photo/c.md", "---\nstatus: done\nvisual_status: done\n---\n");
  const std::string outside_text = "---\nstatus: processing\nvisual_status: processing\n---\n";
  auto outside = t.dir.write("elsewhere/d.md", outside_text);
  t.exec("INSERT INTO registry_items (file_path, item_type, visual_status) VALUES ('" + stuck.string() +
         "', 'photo', 'processing'), ('" + (t.dir / "gone.md").string() + "', 'photo', 'processing'), ('" +
         done.string() + "', 'photo', 'done'), ('" + finished.string() + "', 'photo', 'processing'), ('" +
         outside.string() + "', 'photo', 'processing'), ('" + (t.dir / "Registry/../elsewhere/d.md").string() +
         "', 'photo', 'processing')");
  auto count = requeue_stuck_captions(t.db_path, t.dir / "Registry");
  ASSERT_TRUE(count) << count.error().display();
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(qm::testing::TempDir::read(stuck), "---\nstatus: pending\nvisual_status: pending\n---\n\nA\n");
  EXPECT_EQ(qm::testing::TempDir::read(done), "---\nstatus: done\nvisual_status: done\n---\n");
  EXPECT_EQ(qm::testing::TempDir::read(finished), "---\nstatus: done\nvisual_status: done\n---\n");
  EXPECT_EQ(qm::testing::TempDir::read(outside), outside_text);
}

TEST(RequeueStuckCaptions, MissingIndexFailsWithoutCreatingIt) {
  qm::testing::TempDir dir;
  EXPECT_FALSE(requeue_stuck_captions(dir / "registry_index.sqlite", dir / "Registry"));
  EXPECT_FALSE(fs::exists(dir / "registry_index.sqlite"));
}

TEST(ViewJobs, FailureTextsNameThePath) {
  qm::testing::TempDir dir;
  const auto index_path = dir / "registry_index.sqlite";
  auto opened = open_index_for_view(index_path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "open " + index_path.string() + ": unable to open database file");
  EXPECT_FALSE(fs::exists(index_path));

  auto photo = dir.write("p.jpg", "JPEG");
  EXPECT_EQ(read_photo_original(photo), std::string("JPEG"));
  fs::remove(photo);
  auto gone = read_photo_original(photo);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display().rfind("could not read " + photo.string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace qm::services
