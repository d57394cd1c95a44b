// What a live watch keeps of the recording it follows, and the start's
// finishing of it: a recording still being made keeps its record, a finished
// one is filed once with the text heard, a vanished one is let go.
#include "core-lib/services/transcription/live_recording_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core-lib/services/config/config_service.h"
#include "base/bounded_read.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

class LiveRecordingRecords : public ::testing::Test {
 protected:
  LiveRecordingRecords() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
  }
  ~LiveRecordingRecords() override { config::invalidate_config_cache(); }
  static std::string read(const fs::path& p) { return base::read_bounded(p, base::FileKind::note).value_or(""); }
  std::vector<fs::path> notes() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_.path() / "vault/Registry", ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().extension() == ".md") out.push_back(it->path());
    return out;
  }
  fs::path recordings() const { return dir_.path() / "Recordings"; }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
};

TEST_F(LiveRecordingRecords, TheStartFilesEachFinishedRecordingOnceWithItsText) {
  const fs::path recording = recordings() / "Capture/uuid/20250307 101500.m4a";
  dir_.write("Recordings/Capture/uuid/20250307 101500.m4a", "....ftypM4A audio so far");
  ASSERT_TRUE(keep_live_record({recording, recordings(), "Buy milk"}));
  // The live watch heard more, and replaced its record.
  ASSERT_TRUE(keep_live_record({recording, recordings(), "Buy milk and eggs"}));
  EXPECT_EQ(live_records_dir(), dir_.path() / "vault/.tallyfern/live-recordings")
      << "the records lie in the vault's settings folder, which a move takes along";
  ASSERT_EQ(live_records().size(), 1u);

  // Still being recorded: left for the watch that takes it up.
  EXPECT_EQ(finish_live_records(nullptr, nullptr), 0u);
  EXPECT_EQ(live_records().size(), 1u);
  EXPECT_TRUE(notes().empty());

  // The app moved it to the recordings folder: filed with the text heard.
  fs::rename(recording, recordings() / recording.filename());
  EXPECT_EQ(finish_live_records(nullptr, nullptr), 1u);
  ASSERT_EQ(notes().size(), 1u);
  const fs::path note = notes()[0];
  EXPECT_NE(read(note).find("source_file: 20250307 101500.m4a\n"), std::string::npos) << read(note);
  EXPECT_NE(read(note).find("## Transcription\n\nBuy milk and eggs"), std::string::npos) << read(note);
  EXPECT_EQ(read(live_transcript_path(note)), "Buy milk and eggs");
  EXPECT_TRUE(live_records().empty());

  // A record the watch had not dropped yet when it was killed: the note
  // stays the one, the text is put beside it.
  ASSERT_TRUE(keep_live_record({recording, recordings(), "Buy milk and eggs tomorrow"}));
  EXPECT_EQ(finish_live_records(nullptr, nullptr), 1u);
  EXPECT_EQ(notes(), std::vector<fs::path>{note});
  EXPECT_EQ(read(live_transcript_path(note)), "Buy milk and eggs tomorrow");

  // A recording that is nowhere: no note, and the record goes.
  ASSERT_TRUE(keep_live_record({recordings() / "Capture/other/gone.m4a", recordings(), "Lost words"}));
  EXPECT_EQ(finish_live_records(nullptr, nullptr), 0u);
  EXPECT_TRUE(live_records().empty());
  EXPECT_EQ(notes().size(), 1u);
}

// The vault moved while a recording was being heard: the daemon at the new
// place finds the record the move took along; a damaged record is kept
// aside, not read again.
TEST_F(LiveRecordingRecords, RecordsFollowTheVaultAndADamagedOneIsKeptAside) {
  const fs::path first = recordings() / "Capture/a/20250307 101500.m4a";
  ASSERT_TRUE(keep_live_record({first, recordings(), "Heard before the move"}));
  std::ofstream(dir_.path() / "vault/.tallyfern/live-recordings/0123.json") << "{\"recording\": ";

  fs::rename(dir_.path() / "vault", dir_.path() / "moved");
  env_.set("QM_CONFIG_DIR", (dir_.path() / "moved/.tallyfern").string());
  config::invalidate_config_cache();
  std::vector<fs::path> found;
  for (const LiveRecordingRecord& r : live_records()) found.push_back(r.recording);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{first}));
  EXPECT_TRUE(fs::exists(dir_.path() / "moved/.tallyfern/live-recordings/0123.json.damaged"));
  EXPECT_FALSE(fs::exists(dir_.path() / "moved/.tallyfern/live-recordings/0123.json"));
}

}  // namespace
}  // namespace qm::services
