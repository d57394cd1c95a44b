#include "core-lib/daemon/listen/listen_audio.h"

#include <gtest/gtest.h>

#include <set>

#include "codec/json_writer.h"
#include "core-lib/daemon/listen/listen_requests.h"
#include "core-lib/runtime/async.h"
#include "core-lib/runtime/testing/run_task.h"
#include "core-lib/services/config/config_service.h"
#include "base/bounded_read.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using models::ListenState;

class ListenAudioTest : public ::testing::Test {
 protected:
  ListenAudioTest() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
    services::reset_listen_registry();
    state_ = new_daemon_state();
    gpu_ = std::make_shared<workers::GpuScheduler>();
    *state_->gpu_scheduler.blocking_write() = gpu_;
  }
  ~ListenAudioTest() override {
    services::reset_listen_registry();
    config::invalidate_config_cache();
  }
  template <class T>
  T run(WatchTask<T> task) {
    return qm::testing::run(rt_, std::move(task));
  }
  json::Value upload(const std::string& id, std::string body, std::string query = "") {
    auto q = *codec::read_from_query<models::listen::AudioQuery>(query);
    return run(receive_listen_audio(state_, id, q, std::move(body), deps_));
  }
  static std::string id_of(const json::Value& v) {
    return v.as_object().at("request").as_object().at("id").as_string();
  }
  ListenState state_of(const std::string& id) { return services::look_up_listen_request(id)->request.state; }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  runtime::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
  ListenAudioDeps deps_;
  std::shared_ptr<workers::GpuScheduler> gpu_;
  fs::path vault_ = dir_.path() / "vault";
};

TEST_F(ListenAudioTest, AskedExtensionsAreCleanedAsEveryRecordingsAre) {
  // As POST /transcriptions/record files them: never outside Media, never refused.
  const std::pair<std::string, std::string> cases[] = {{"ext=..%2F..%2Fevil", ".evil"},
                                                       {"ext=a%5Cb%3Ac", ".abc"},
                                                       {"ext=%2F", ".m4a"},
                                                       {"", ".m4a"},
                                                       {"ext=OGG", ".ogg"}};
  for (const auto& [query, extension] : cases) {
    auto id = id_of(handle_listen({}));
    auto reply = upload(id, "RIFF fake audio", query);
    ASSERT_EQ(reply.as_object().at("ok"), json::Value(true)) << query << json::to_text(reply);
    // Its watch ends before the next upload.
    json::Object done{{"file_path", reply.as_object().at("file_path")}, {"status", json::Value("done")}};
    state_->event_emitter->emit("asset-status-updated", json::Value(done));
    auto polled = handle_listen_status(id, {10}, 10s);
    EXPECT_EQ(polled.as_object().at("request").as_object().at("state"), json::Value("done"));
  }
  std::multiset<std::string> filed;
  for (auto& e : fs::directory_iterator(vault_ / "Media")) filed.insert(e.path().extension().string());
  EXPECT_EQ(filed, (std::multiset<std::string>{".abc", ".evil", ".m4a", ".m4a", ".ogg"}));
  EXPECT_FALSE(fs::exists(dir_.path() / "evil"));
}

TEST_F(ListenAudioTest, FiledTranscribedAndClosed) {
  auto id = id_of(handle_listen({}));
  auto reply = upload(id, "RIFF fake audio", "ext=.WAV&duration=12.5");
  ASSERT_EQ(reply.as_object().at("ok"), json::Value(true)) << json::to_text(reply);
  std::string note = reply.as_object().at("file_path").as_string();
  auto look = services::look_up_listen_request(id);
  EXPECT_EQ(look->request.state, ListenState::transcribing);
  EXPECT_EQ(look->request.duration_secs, 12.5);
  EXPECT_EQ(look->request.file_path, note);
  auto queued = gpu_->snapshot();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].asset_path, note);
  EXPECT_EQ(queued[0].priority, "Immediate");
  EXPECT_EQ(queued[0].work_type, "whisper");
  EXPECT_TRUE(state_->transcription_abort->load());
  auto text = *base::read_bounded(note, base::FileKind::note);
  EXPECT_NE(text.find("voice_source: app_recorded\n"), std::string::npos);
  EXPECT_EQ(text.find("ephemeral"), std::string::npos);
  std::size_t recordings = 0;
  for (auto& e : fs::directory_iterator(vault_ / "Media")) {
    ++recordings;
    EXPECT_EQ(e.path().extension(), ".wav");
  }
  EXPECT_EQ(recordings, 1u);

  // A second upload is refused and files nothing.
  EXPECT_EQ(json::to_text(upload(id, "more")), R"({"error":"cannot go from Transcribing to Transcribing","ok":false})");

  // Events for another note and a processing step change nothing; done closes.
  json::Object other{{"file_path", json::Value("/elsewhere.md")}, {"status", json::Value("done")}};
  state_->event_emitter->emit("asset-status-updated", json::Value(other));
  json::Object processing{{"file_path", json::Value(note)}, {"status", json::Value("processing")}};
  state_->event_emitter->emit("asset-status-updated", json::Value(processing));
  json::Object done{{"file_path", json::Value(note)},
                    {"status", json::Value("done")},
                    {"partial_text", json::Value("Pasta tonight")}};
  state_->event_emitter->emit("asset-status-updated", json::Value(done));
  auto polled = handle_listen_status(id, {10}, 10s);
  auto& req = polled.as_object().at("request").as_object();
  EXPECT_EQ(req.at("state"), json::Value("done"));
  EXPECT_EQ(req.at("text"), json::Value("Pasta tonight"));
}

TEST_F(ListenAudioTest, EmptyBodyUnknownIdAndFailures) {
  auto id = id_of(handle_listen({}));
  EXPECT_EQ(json::to_text(upload(id, "")), R"({"error":"Empty audio body","ok":false})");
  EXPECT_EQ(state_of(id), ListenState::failed);
  EXPECT_EQ(services::look_up_listen_request(id)->request.reason, "the recording was empty");
  EXPECT_EQ(json::to_text(upload("nope", "x")), R"({"error":"no such request","ok":false})");
  EXPECT_EQ(json::to_text(upload(id, "x")), R"({"error":"the request is already Failed","ok":false})");

  // A plain file where the Media folder belongs.
  fs::create_directories(vault_);
  dir_.write("vault/Media", "not a folder");
  auto second = id_of(handle_listen({}));
  auto reply = upload(second, "audio");
  std::string expected = "could not file the recording: Failed to create Media folder " + (vault_ / "Media").string();
  EXPECT_EQ(reply.as_object().at("error"), json::Value(expected));
  EXPECT_EQ(services::look_up_listen_request(second)->request.reason, expected);
  EXPECT_FALSE(gpu_->has_work());
}

TEST_F(ListenAudioTest, NotKeptIsEphemeralAndFailedTranscriptionFails) {
  models::listen::CreateBody body;
  body.keep = false;
  auto id = id_of(handle_listen(body));
  auto first = upload(id, "a");
  std::string note = first.as_object().at("file_path").as_string();
  EXPECT_EQ(services::look_up_listen_request(id)->request.file_path, std::nullopt);
  EXPECT_NE(base::read_bounded(note, base::FileKind::note)->find("ephemeral: true\n"), std::string::npos);
  json::Object failed{{"file_path", json::Value(note)}, {"status", json::Value("failed")}, {"detail", json::Value(3)}};
  state_->event_emitter->emit("asset-status-updated", json::Value(failed));
  auto polled = handle_listen_status(id, {10}, 10s);
  EXPECT_EQ(polled.as_object().at("request").as_object().at("reason"), json::Value("transcription failed"));

  // Two uploads in one second keep both recordings and both notes.
  auto a = id_of(handle_listen({}));
  auto b = id_of(handle_listen({}));
  auto na = upload(a, "one").as_object().at("file_path").as_string();
  auto nb = upload(b, "two").as_object().at("file_path").as_string();
  EXPECT_NE(na, nb);
  EXPECT_TRUE(fs::exists(na));
  EXPECT_TRUE(fs::exists(nb));
}

TEST_F(ListenAudioTest, WatchGivesUpAtItsDeadline) {
  auto id = id_of(handle_listen({}));
  ASSERT_TRUE(services::set_listen_state(id, ListenState::transcribing, {}));
  auto rx = state_->subscribe();
  auto wrapped = [&]() -> WatchTask<int> {
    co_await listen_transcription_watch(id, "/n.md", std::move(rx), 50ms);
    co_return 0;
  };
  run(wrapped());
  EXPECT_EQ(services::look_up_listen_request(id)->request.reason, "transcription did not finish");
}

}  // namespace
}  // namespace qm::daemon
