#include "core-lib/daemon/listen/voice_memos_watch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core-lib/runtime/async.h"
#include "core-lib/runtime/testing/run_task.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/workers/waiting_recordings.h"
#include "base/bounded_read.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A vault whose configuration turns Voice Memos capture on and watches a
// recordings folder of the test; a real runtime; a chunk transcriber that
// answers with numbered words.
class VoiceMemosWatchTest : public ::testing::Test {
 protected:
  VoiceMemosWatchTest() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("TMPDIR", dir_.path().string());
    env_.set("QM_VOICE_MEMOS_DIR", recordings_.string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    state_ = new_daemon_state();
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
    auto config = config::load_config();
    config->features.emplace();
    config->features->capture_voice_memos = capture_;
    EXPECT_TRUE(config::save_config(*config));
    config::invalidate_config_cache();
    deps_.poll_interval = 30ms;
    deps_.finish_retry = 20ms;
    deps_.transcribe_chunk = [this](fs::path) -> WatchTask<Result<std::string>> {
      co_return " word" + std::to_string(++chunks_) + " ";
    };
  }
  ~VoiceMemosWatchTest() override { config::invalidate_config_cache(); }

  template <class T>
  T run(WatchTask<T> task) {
    return qm::testing::run(rt_, std::move(task));
  }
  // Events until one that `last` takes (or a time limit).
  template <class Last>
  static std::vector<runtime::DaemonEvent> events_until(runtime::EventReceiver& rx, Last last) {
    std::vector<runtime::DaemonEvent> out;
    auto limit = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < limit) {
      auto r = rx.try_recv();
      if (r.kind != decltype(r)::item) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      out.push_back(**r.value);
      if (last(out.back())) break;
    }
    return out;
  }
  static std::vector<runtime::DaemonEvent> events_until_stopped(runtime::EventReceiver& rx) {
    return events_until(rx, [](const runtime::DaemonEvent& e) { return e.event == "voice-memos-watching-stopped"; });
  }
  // Events until the first chunk of the recording is heard.
  static std::vector<runtime::DaemonEvent> events_until_heard(runtime::EventReceiver& rx) {
    return events_until(rx, [](const runtime::DaemonEvent& e) { return heard(e); });
  }
  static bool heard(const runtime::DaemonEvent& e) {
    return e.event == "voice-memos-transcription" && e.payload.as_object().at("partial_text") != json::Value("");
  }
  // A spoken recording still being made, in the app's capture folder; false
  // where no speech synthesiser is installed.
  bool speak_recording() const {
    fs::create_directories(take_.parent_path());
    const std::string cmd =
        "flite -t 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
        "fifteen sixteen seventeen eighteen nineteen twenty' -o '" +
        take_.string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  // The recording ended: the app moves it to the Recordings folder.
  void end_recording() const { fs::rename(take_, recordings_ / take_.filename()); }

  bool capture_ = true;
  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path recordings_ = dir_.path() / "Recordings";
  fs::path take_ = recordings_ / "Capture/U1/20250307 101500.wav";
  runtime::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
  VoiceMemosWatchDeps deps_;
  int chunks_ = 0;
};

TEST_F(VoiceMemosWatchTest, NoRecordingEndsAfterSixPolls) {
  auto rx = state_->subscribe();
  EXPECT_EQ(json::to_text(run(handle_voice_memos_watch_start(state_, deps_))), R"({"ok":true})");
  EXPECT_EQ(json::to_text(run(handle_voice_memos_watch_start(state_, deps_))),
            R"({"error":"Already watching Voice Memos","ok":false})");
  auto events = events_until_stopped(rx);
  std::vector<std::string> names;
  for (auto& e : events)
    if (e.event.starts_with("voice-memos")) names.push_back(e.event);
  std::vector<std::string> expected(6, "voice-memos-status");
  expected.push_back("voice-memos-watching-stopped");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(codec::to_json_text(events.back()),
            R"({"event":"voice-memos-watching-stopped","payload":{"asset_path":null,"text":""}})");
  // The watch has ended: a new start is accepted.
  EXPECT_EQ(json::to_text(run(handle_voice_memos_watch_start(state_, deps_))), R"({"ok":true})");
  EXPECT_EQ(json::to_text(run(handle_voice_memos_watch_stop(state_))), R"({"ok":true})");
  events_until_stopped(rx);
}

TEST_F(VoiceMemosWatchTest, GrowingRecordingIsTranscribedLiveAndFiled) {
  if (!speak_recording()) GTEST_SKIP() << "flite is not installed";
  EXPECT_EQ(json::to_text(run(handle_voice_memos_access(state_))), R"({"accessible":true,"ok":true})");
  auto rx = state_->subscribe();
  ASSERT_EQ(json::to_text(run(handle_voice_memos_watch_start(state_, deps_))), R"({"ok":true})");

  // Wait for the first transcribed chunk, then end the recording: it moves
  // to the Recordings folder as the app does.
  const auto seen = events_until_heard(rx);
  ASSERT_TRUE(!seen.empty() && heard(seen.back()));
  EXPECT_EQ(seen.back().payload.as_object().at("partial_text"), json::Value("word1"));
  end_recording();

  auto rest = events_until_stopped(rx);
  ASSERT_FALSE(rest.empty());
  auto& stopped = rest.back().payload.as_object();
  EXPECT_EQ(stopped.at("text"), json::Value("word1"));
  ASSERT_TRUE(stopped.at("asset_path").is_string());
  fs::path note = stopped.at("asset_path").as_string();
  auto text = *base::read_bounded(note, base::FileKind::note);
  EXPECT_NE(text.find("transcription: word1\n"), std::string::npos);
  EXPECT_NE(text.find("audio_status: pending\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("---\n\n# Voice Memo\n\n## Transcription\n\nword1\n")) << text;
  EXPECT_EQ(*base::read_bounded(live_transcript_path(note), base::FileKind::note), "word1");
  EXPECT_EQ(note.parent_path(), dir_.path() / "vault/Registry/voice/2025/03/07");
  bool registry_updated = false;
  for (auto& e : rest) registry_updated = registry_updated || e.event == "registry-updated";
  EXPECT_TRUE(registry_updated);
}

// A recording whose note cannot be written when the watch ends (here its
// folder's place is taken by a file) keeps the watch's record and waits,
// with the text heard, until it can be filed.
TEST_F(VoiceMemosWatchTest, ARecordingThatCannotBeFiledWaitsWithItsTextAndIsFiledLater) {
  workers::forget_waiting_recordings_for_test();
  if (!speak_recording()) GTEST_SKIP() << "flite is not installed";
  const fs::path blocked = dir_.path() / "vault/Registry/voice";
  fs::create_directories(blocked.parent_path());
  std::ofstream(blocked) << "in the way\n";
  auto rx = state_->subscribe();
  ASSERT_EQ(json::to_text(run(handle_voice_memos_watch_start(state_, deps_))), R"({"ok":true})");
  const auto seen = events_until_heard(rx);
  ASSERT_TRUE(!seen.empty() && heard(seen.back()));
  end_recording();
  auto rest = events_until_stopped(rx);
  ASSERT_FALSE(rest.empty());
  EXPECT_TRUE(rest.back().payload.as_object().at("asset_path").is_null());

  const auto waiting = workers::waiting_recordings();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].recording, (recordings_ / take_.filename()).string());
  EXPECT_EQ(waiting[0].text, "word1");
  EXPECT_EQ(services::live_records().size(), 1u);  // a start before the filing takes it up too

  fs::remove(blocked);
  workers::forget_waiting_recordings_for_test();  // as a new start: due at once
  EXPECT_EQ(workers::file_waiting_recordings(nullptr, nullptr), 1u);
  EXPECT_EQ(workers::recordings_waiting_count(), 0u);
  bool filed = false;
  for (const auto& e : fs::recursive_directory_iterator(blocked)) {
    if (e.path().extension() != ".md") continue;
    filed = base::read_bounded(e.path(), base::FileKind::note)->find("transcription: word1\n") != std::string::npos;
  }
  EXPECT_TRUE(filed);
  (void)services::finish_live_records(nullptr, nullptr);  // its note is there: the record goes
  EXPECT_TRUE(services::live_records().empty());
  workers::forget_waiting_recordings_for_test();
}

TEST_F(VoiceMemosWatchTest, AStartRightAfterAStopKeepsTheStoppedRecordingsTextAndNote) {
  if (!speak_recording()) GTEST_SKIP() << "flite is not installed";
  auto rx = state_->subscribe();
  ASSERT_EQ(json::to_text(run(handle_voice_memos_watch_start(state_, deps_))), R"({"ok":true})");
  const auto seen = events_until_heard(rx);
  ASSERT_TRUE(!seen.empty() && heard(seen.back()));
  end_recording();
  ASSERT_EQ(json::to_text(run(handle_voice_memos_watch_stop(state_))), R"({"ok":true})");
  VoiceMemosWatchDeps patient = deps_;
  patient.max_misses = 100000;
  ASSERT_EQ(json::to_text(run(handle_voice_memos_watch_start(state_, patient))), R"({"ok":true})");

  // The first watch files its recording with what it heard and leaves the
  // second one watching.
  auto first = events_until_stopped(rx);
  ASSERT_FALSE(first.empty());
  auto& stopped = first.back().payload.as_object();
  EXPECT_EQ(stopped.at("text"), json::Value("word1"));
  EXPECT_TRUE(stopped.at("asset_path").is_string());
  EXPECT_TRUE(state_->voice_memos_live->blocking_lock()->watching);
  ASSERT_EQ(json::to_text(run(handle_voice_memos_watch_stop(state_))), R"({"ok":true})");
  EXPECT_EQ(events_until_stopped(rx).back().event, "voice-memos-watching-stopped");
}

TEST_F(VoiceMemosWatchTest, RefusedWhenCaptureIsOff) {
  auto config = config::load_config();
  config->features->capture_voice_memos = false;
  ASSERT_TRUE(config::save_config(*config));
  config::invalidate_config_cache();
  EXPECT_EQ(
      json::to_text(run(handle_voice_memos_watch_start(state_, deps_))),
      "{\"error\":\"Apple Voice Memos capture is disabled for this vault \u2014 refusing to watch\",\"ok\":false}");
  auto live = state_->voice_memos_live->blocking_lock();
  EXPECT_FALSE(live->watching);
}

}  // namespace
}  // namespace qm::daemon
