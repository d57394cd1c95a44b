#include "core-lib/services/transcription/live_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

struct Call {
  fs::path program;
  std::vector<std::string> args;
};

// A converter that records its calls and answers as scripted.
struct FakeConverter {
  std::vector<Call> calls;
  ConverterRun answer;
  ConverterRunner runner() {
    return [this](const fs::path& p, const std::vector<std::string>& a, bool) -> Result<ConverterRun> {
      calls.push_back({p, a});
      return answer;
    };
  }
};

TEST(LiveWatcherRules, DurationFromConverterReport) {
  EXPECT_EQ(parse_converter_duration("Input #0\r\n  Duration: 00:01:05.50, start: 0.000000, bitrate: 64 kb/s\r\n"),
            65.5);
  EXPECT_EQ(parse_converter_duration("Duration: N/A, start\nDuration: 00:00:01.00,"), std::nullopt);
  EXPECT_EQ(parse_converter_duration("Duration: 00:01, x"), std::nullopt);
  EXPECT_EQ(parse_converter_duration("Duration: 00:00:01:00"), std::nullopt);
  EXPECT_EQ(parse_converter_duration("no report"), std::nullopt);
  EXPECT_EQ(plain_seconds(0), "0");
  EXPECT_EQ(plain_seconds(4.5), "4.5");
  EXPECT_EQ(plain_seconds(6.0), "6");
}

TEST(LiveWatcherRules, DefaultCaptureFolder) {
  qm::testing::ScopedEnv env;
  env.unset("HOME");
  EXPECT_EQ(LiveWatcher::default_capture_dir(),
            "/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Capture");
  env.set("HOME", "/home/ann");
  EXPECT_EQ(LiveWatcher::capture_dir_for(std::nullopt),
            "/home/ann/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Capture");
  EXPECT_EQ(LiveWatcher::capture_dir_for("/sync/memos"), "/sync/memos/Capture");
}

TEST(LiveWatcherRules, RecordingFiles) {
  qm::testing::TempDir dir;
  EXPECT_FALSE(has_mp4_signature(dir.write("a.m4a", "")));
  EXPECT_TRUE(has_mp4_signature(dir.write("TAKE.WAV", "RIFF....WAVE")));
  EXPECT_TRUE(has_mp4_signature(dir.write("take.bin", "....ftypM4A ")));
  EXPECT_FALSE(has_mp4_signature(dir.write("notes.txt", "text")));
  fs::create_directory(dir.path() / "folder.m4a");
  EXPECT_FALSE(has_mp4_signature(dir.path() / "folder.m4a"));
}

// The start's sweep runs beside the daemon's first requests: a debug copy
// written before the start goes, one written since stays; a dead process's
// chunk goes, a running one's stays.
TEST(LiveWatcherRules, LeftoversOfAnEarlierRunOnly) {
  qm::testing::TempDir dir;
  const fs::path copy = debug_copy_path(dir.path());
  const fs::path dead_chunk = dir.path() / "vm_chunk_999999999_1700000000000-1.wav";
  const fs::path live_chunk = dir.path() / ("vm_chunk_" + std::to_string(::getpid()) + "_1700000000000-1.wav");
  for (const fs::path& p : {copy, dead_chunk, live_chunk}) std::ofstream(p) << "audio";
  const auto written = fs::last_write_time(copy);
  EXPECT_EQ(remove_live_watch_leftovers(dir.path(), written), 1u);  // the copy is not older than the start
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(dead_chunk));
  EXPECT_TRUE(fs::exists(live_chunk));
  EXPECT_EQ(remove_live_watch_leftovers(dir.path(), written + std::chrono::seconds(1)), 1u);
  EXPECT_FALSE(fs::exists(copy));
}

TEST(LiveWatcher, ChunkWindows) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());
  FakeConverter conv;
  LiveWatcher w(dir.path() / "Capture", conv.runner());
  EXPECT_FALSE(w.has_new_chunk_available(4.9));
  EXPECT_EQ(w.extract_next_chunk("snap.m4a", 4.0).error().message(), "Not enough audio: 4.0s available, need 5.0s");
  EXPECT_TRUE(conv.calls.empty());

  auto first = w.extract_next_chunk("snap.m4a", 5.0);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->start_offset, 0.0);
  EXPECT_EQ(first->end_offset, 5.0);
  ASSERT_EQ(conv.calls.size(), 1u);
  EXPECT_EQ(conv.calls[0].program, "ffmpeg");
  std::vector<std::string> expected{"-y",  "-ss",   "0",   "-t", "6",  "-i",  "snap.m4a",
                                    "-ar", "16000", "-ac", "1",  "-f", "wav", first->path.string()};
  EXPECT_EQ(conv.calls[0].args, expected);
  // Private folder, our own file.
  struct stat st {};
  ASSERT_EQ(::lstat(first->path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(first->path.filename().string().rfind("vm_chunk_", 0), 0u);

  // A failed cut leaves the position as it was.
  conv.answer.exit_code = 1;
  EXPECT_EQ(w.extract_next_chunk("snap.m4a", 17.0).error().message(), "ffmpeg extraction failed");
  EXPECT_EQ(w.last_offset(), 5.0);
  conv.answer.exit_code = 0;
  auto second = w.extract_next_chunk("snap.m4a", 17.0);
  ASSERT_TRUE(second);
  EXPECT_EQ(conv.calls.back().args[2], "4");
  EXPECT_EQ(conv.calls.back().args[4], "6");
  EXPECT_EQ(second->start_offset, 5.0);
  EXPECT_EQ(w.last_offset(), 17.0);
  EXPECT_FALSE(w.has_new_chunk_available(21.9));
  EXPECT_TRUE(w.has_new_chunk_available(22.0));

  fs::path converter = dir.write("bin/ffmpeg", "");
  w.set_ffmpeg_path(converter);
  conv.answer.err = "  Duration: 00:00:10.25, start";
  EXPECT_EQ(*w.snapshot_duration("snap.m4a"), 10.25);
  EXPECT_EQ(conv.calls.back().program, converter);
  conv.answer.err = "garbage";
  EXPECT_EQ(w.snapshot_duration("snap.m4a").error().message(), "Could not parse duration from ffmpeg output");
}

TEST(LiveWatcher, TextSearchAndReset) {
  qm::testing::TempDir dir;
  LiveWatcher w(dir.path() / "Recordings/Capture");
  w.append_text("");
  EXPECT_EQ(w.accumulated_text(), "");
  w.append_text("  hi ");
  w.append_text("there");
  w.append_text(" \n");  // a chunk of silence
  EXPECT_EQ(w.accumulated_text(), "hi there");

  EXPECT_FALSE(w.is_available());
  EXPECT_EQ(w.find_active_recording(), std::nullopt);
  dir.write("Recordings/Capture/loose.m4a", "....ftyp");
  EXPECT_TRUE(w.is_available());
  EXPECT_EQ(w.find_active_recording(), std::nullopt);  // files directly in Capture do not count
  auto active = dir.write("Recordings/Capture/UUID-1/rec.m4a", "....ftyp");
  EXPECT_EQ(w.find_active_recording(), active);
  EXPECT_EQ(w.active_recording(), active);
  fs::remove(active);
  EXPECT_EQ(w.find_active_recording(), std::nullopt);
  EXPECT_EQ(w.active_recording(), std::nullopt);

  EXPECT_EQ(*w.estimate_duration_from_size(dir.write("big", std::string(25000, 'x'))), 2.5);
  EXPECT_EQ(w.estimate_duration_from_size(dir.write("small", std::string(999, 'x'))), std::nullopt);

  auto now = fs::file_time_type::clock::now();
  auto old = dir.write("Recordings/old.m4a", "a");
  auto fresh = dir.write("Recordings/fresh.m4a", "a");
  auto future = dir.write("Recordings/future.m4a", "a");
  fs::last_write_time(old, now - std::chrono::seconds(121));
  fs::last_write_time(fresh, now - std::chrono::seconds(30));
  fs::last_write_time(future, now + std::chrono::seconds(300));
  auto recent = w.find_recent_recording(120);
  ASSERT_TRUE(recent);
  EXPECT_EQ(recent->file_name, "fresh.m4a");
  fs::remove(fresh);
  EXPECT_EQ(w.find_recent_recording(120), std::nullopt);

  w.stop();
  EXPECT_TRUE(w.is_stopped());
  w.reset();
  EXPECT_FALSE(w.is_stopped());
  EXPECT_EQ(w.accumulated_text(), "");
  EXPECT_EQ(w.last_offset(), 0.0);
}

// The real converter on spoken audio made by flite.
TEST(LiveWatcher, RealConverterSnapshotsAndCuts) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());
  auto wav = dir.path() / "Recordings/Capture/U1/take.wav";
  fs::create_directories(wav.parent_path());
  std::string cmd = "flite -t 'the quick brown fox jumps over the lazy dog and runs far away into the woods' -o '" +
                    wav.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "flite is not installed";
  LiveWatcher w(dir.path() / "Recordings/Capture");
  auto active = w.find_active_recording();
  ASSERT_EQ(active, wav);
  auto snap = w.snapshot_active_file(*active);
  ASSERT_TRUE(snap) << snap.error().display();
  EXPECT_TRUE(fs::exists(snap->parent_path() / "vm_debug_latest.m4a"));
  auto secs = w.snapshot_duration(*snap);
  ASSERT_TRUE(secs) << secs.error().display();
  EXPECT_GT(*secs, 1.0);
  auto chunk = w.extract_next_chunk(*snap, std::max(*secs, 5.0));
  ASSERT_TRUE(chunk) << chunk.error().display();
  EXPECT_GT(fs::file_size(chunk->path), 44u);
  // A second snapshot replaces the debug copy even when it is a link.
  fs::remove(snap->parent_path() / "vm_debug_latest.m4a");
  fs::create_symlink(dir.path() / "victim", snap->parent_path() / "vm_debug_latest.m4a");
  ASSERT_TRUE(w.snapshot_active_file(*active));
  EXPECT_FALSE(fs::exists(dir.path() / "victim"));
}

}  // namespace
}  // namespace qm::services
