#include "core-lib/workers/note_writers.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/system.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void put_note_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(NoteWriters, RewriteKeepsBodyAndSiblings) {
  qm::testing::TempDir dir;
  const auto note = dir.path() / "note.md";
  put_note_file(note, "---\nstatus: pending\n---\n\nBody\n\n---\n\nmore: yes\n");
  put_note_file(dir.path() / "note.tmp", "a sibling that must survive");
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::processing;
  fm.lock = "h:1:2";
  ASSERT_TRUE(rewrite_asset_frontmatter(note, fm));
  EXPECT_EQ(slurp(note), "---\nstatus: processing\nlock: h:1:2\n---\n\nBody\n\n---\n\nmore: yes\n");
  EXPECT_EQ(slurp(dir.path() / "note.tmp"), "a sibling that must survive");
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);  // no temporary file left behind

  const auto bad = dir.path() / "bad.md";
  put_note_file(bad, "---\nstatus: pending\n");
  auto refused = rewrite_asset_frontmatter(bad, fm);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Invalid markdown format")) << refused.error().message();
  EXPECT_EQ(slurp(bad), "---\nstatus: pending\n");
}

TEST(NoteWriters, TranscriptNoteBodies) {
  models::AssetFrontmatter fm;
  EXPECT_EQ(voice_memo_body("hi"), "# Voice Memo\n\n## Transcription\n\nhi");
  EXPECT_EQ(video_body(fm, "hi", 1234), "# Audio/Video Transcription\n\n## Audio Transcription\n\nhi");
  fm.photo_uuid = "U1";
  EXPECT_EQ(video_body(fm, "hi", std::nullopt),
            "# Video Memory\n\n![Video](http://127.0.0.1:21435/photos/U1)\n\n## Visual Description\n\n"
            "*Pending caption...*\n\n## Audio Transcription\n\nhi");
  fm.caption = "A beach";
  EXPECT_NE(video_body(fm, "hi", 8000).find("127.0.0.1:8000/photos/U1)\n\n## Visual Description\n\nA beach\n\n"),
            std::string::npos);

  qm::testing::TempDir dir;
  const auto note = dir.path() / "voice" / "m.md";
  std::filesystem::create_directories(note.parent_path());
  put_note_file(note, "---\nstatus: pending\n---\n\n_Pending transcription..._\n");
  models::AssetFrontmatter done;
  done.status = models::AssetStatus::done;
  ASSERT_TRUE(write_voice_memo_transcript_note(note, done, "Hello there."));
  EXPECT_EQ(slurp(note), "---\nstatus: done\n---\n# Voice Memo\n\n## Transcription\n\nHello there.");
}

TEST(NoteWriters, StaleTemporariesOfEndedWriters) {
  qm::testing::TempDir dir;
  const auto note = dir.path() / "m.md";
  put_note_file(note, "x");
  put_note_file(dir.path() / ".m.md.999999999.3.tmp", "left by a killed writer");
  const std::string mine = ".m.md." + std::to_string(platform::current_process_id()) + ".1.tmp";
  put_note_file(dir.path() / mine, "being written");
  put_note_file(dir.path() / ".other.md.999999999.1.tmp", "another note's");
  EXPECT_EQ(remove_stale_note_temps(note), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".m.md.999999999.3.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / mine));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ".other.md.999999999.1.tmp"));
}

TEST(NoteWriters, LockHolderText) {
  const std::string lock = lock_holder_text();
  const auto first = lock.find(':');
  const auto second = lock.find(':', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(lock.substr(first + 1, second - first - 1), std::to_string(platform::current_process_id()));
  EXPECT_GT(std::stoll(lock.substr(second + 1)), 1700000000);
}

}  // namespace
}  // namespace qm::workers
