// The file transcription routes against the real HTTP server over a real
// daemon state, with the real speech engine of this build recognising speech
// made at test time, and its failure paths through the engine's scripted
// mode (VUDU_SCRIPT).
#include "core-lib/daemon/transcription/file_transcription.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/transcription/recorded_transcription.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/integrations/transcription/transcription_stats.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/asset_bodies.h"
#include "core/models/speech_models.h"
#include "decisions/card_file.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/speech.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
namespace tx = integrations::transcription;
using namespace std::chrono_literals;

constexpr std::string_view kModel = "pocketsphinx-en-us";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SseEvent {
  std::string name;
  std::string data;
};

// The messages of an event stream's whole body, comments left out.
std::vector<SseEvent> parse_sse(std::string_view body) {
  std::vector<SseEvent> out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find("\n\n", at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view block = body.substr(at, end - at);
    at = end + 2;
    if (block.starts_with(":")) continue;
    SseEvent e;
    std::size_t line_at = 0;
    while (line_at < block.size()) {
      std::size_t nl = block.find('\n', line_at);
      if (nl == std::string_view::npos) nl = block.size();
      std::string_view line = block.substr(line_at, nl - line_at);
      if (line.starts_with("event: ")) e.name = std::string(line.substr(7));
      if (line.starts_with("data: ")) e.data = std::string(line.substr(6));
      line_at = nl + 1;
    }
    out.push_back(std::move(e));
  }
  return out;
}

class FileTranscriptionRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("QM_CONFIG_DIR", (dir_.path() / "config").string());
    env_.unset("VUDU_SCRIPT");
    fs::create_directories(dir_.path() / "config");
    fs::create_directories(vault());
    config::invalidate_config_cache();
    models::AppConfig c = models::default_app_config();
    c.quillmoor_path = vault().string();
    c.whisper_model = std::string(kModel);
    ASSERT_TRUE(config::save_config_and_refresh_cache(c));
    auto file = models::speech_model_path(kModel);
    ASSERT_TRUE(file);
    fs::copy_file(qm::build_paths::vudu_model_manifest(), *file, fs::copy_options::overwrite_existing);

    state_ = new_daemon_state();
    auto settings = std::make_shared<tx::EngineSettings>();
    settings->program = fs::path(qm::build_paths::vudu_program());
    settings->spawn.ready = 10s;
    settings->load_retry_base = 50ms;
    settings->stream_retry_base = 20ms;
    state_->engine_settings = settings;
    source_ = std::make_unique<StateStatusSource>(state_);
    auto started = start_http_server(io_, {*source_, state_}, 0);
    ASSERT_TRUE(started) << started.error().display();
    started_ = std::move(*started);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    started_.server.reset();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    config::invalidate_config_cache();
  }

  fs::path vault() const { return dir_.path() / "vault"; }

  http::ClientReply post(std::string target, std::string body, std::string type = "application/json") {
    http::ClientRequest r{"POST", std::move(target), {{"content-type", std::move(type)}}, std::move(body)};
    auto reply = http::loopback_request(started_.port, r, 120s);
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().display());
    return reply ? *reply : http::ClientReply{};
  }
  static std::string path_body(const fs::path& p) {
    return json::to_text(codec::to_json_value(models::TranscribeFileBody{p.string(), std::nullopt}));
  }
  std::vector<SseEvent> stream(const fs::path& p) {
    auto reply = post("/transcribe-file/stream", path_body(p));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("content-type"), "text/event-stream");
    EXPECT_EQ(reply.header("cache-control"), "no-cache");
    return parse_sse(reply.body);
  }

  void script(std::string_view json) {
    const fs::path p = dir_.path() / "scenario.json";
    std::ofstream(p) << json;
    env_.set("VUDU_SCRIPT", p.string());
  }
  // Speech made now with flite's clearest voice.
  fs::path speech(std::string_view words) {
    const fs::path wav = dir_.path() / "speech.wav";
    EXPECT_TRUE(qm::testing::make_speech(wav, words));
    return wav;
  }
  // A file the media converter cannot measure.
  fs::path not_media() {
    const fs::path p = dir_.path() / "clip.wav";
    std::ofstream(p) << "RIFF";
    return p;
  }
  static int words_heard(std::string_view text) {
    int heard = 0;
    for (std::string_view w : {"quick", "brown", "fox", "jumps", "over", "lazy", "dog"})
      heard += text.find(w) != std::string_view::npos ? 1 : 0;
    return heard;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  std::shared_ptr<DaemonState> state_;
  std::unique_ptr<StateStatusSource> source_;
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  StartedServer started_;
  std::vector<std::thread> threads_;
};

TEST_F(FileTranscriptionRoutes, StreamsQueuedProgressAndTheRecognisedText) {
  const fs::path wav = speech("the quick brown fox jumps over the lazy dog");
  auto events = stream(wav);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().name, "queued");
  EXPECT_EQ(events.front().data, R"({"type":"queued"})");
  ASSERT_EQ(events.back().name, "done");
  auto done = codec::read_from_text<models::FileStreamMessage>(events.back().data);
  ASSERT_TRUE(done) << events.back().data;
  const std::string text = std::get<models::StreamDone>(*done).text;
  EXPECT_GE(words_heard(text), 5) << text;
  EXPECT_EQ(text, std::string(base::trim(text)));

  double last_secs = 0;
  int progress = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "progress") << events[i].data;
    auto m = codec::read_from_text<models::FileStreamMessage>(events[i].data);
    ASSERT_TRUE(m) << events[i].data;
    const auto& p = std::get<models::StreamProgress>(*m);
    ASSERT_TRUE(p.duration_secs) << events[i].data;  // the converter measured the speech
    EXPECT_GT(*p.duration_secs, 1.0);
    EXPECT_GE(p.progress, 0.0);
    EXPECT_LE(p.progress, 1.0);
    EXPECT_GE(p.transcribed_secs, last_secs);
    last_secs = p.transcribed_secs;
    ++progress;
  }
  EXPECT_GE(progress, 1);

  // The same file answered whole.
  auto whole = post("/transcribe-file", path_body(wav));
  EXPECT_EQ(whole.status, 200u);
  auto reply = codec::read_from_text<models::TranscribeFileReply>(whole.body);
  ASSERT_TRUE(reply) << whole.body;
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->text, text);
  EXPECT_TRUE(whole.body.starts_with(R"({"ok":true,"text":")")) << whole.body;
}

TEST_F(FileTranscriptionRoutes, MissingFileStartsNoEngine) {
  const fs::path missing = dir_.path() / "no-such.wav";
  auto events = stream(missing);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "error");
  EXPECT_EQ(events[0].data, R"({"error":"file not found","type":"error"})");

  auto whole = post("/transcribe-file", path_body(missing));
  EXPECT_EQ(whole.status, 404u);
  EXPECT_EQ(whole.body, R"({"error":"file not found","ok":false})");
  EXPECT_EQ(tx::running_engines(), 0);

  // A body without `path` is refused before anything is touched.
  auto refused = post("/transcribe-file/stream", R"({"language":"en"})");
  EXPECT_EQ(refused.status, 422u);
  EXPECT_TRUE(refused.body.starts_with("Failed to deserialize the JSON body into the target type: ")) << refused.body;
}

// A file that is not audio, or a folder, is the caller's mistake: 422 with
// what is wrong, not a 500 that says the file is not readable yet.
TEST_F(FileTranscriptionRoutes, NotAudioAndFoldersAreRefusedAsTheCallersMistake) {
  script(R"({"transcribe": [{"status": 400, "body": "{\"error\":{\"code\":\"invalid_audio\"}}"}]})");
  const fs::path junk = dir_.path() / "notes.wav";
  std::ofstream(junk) << "these are words, not sound";
  auto refused = post("/transcribe-file", path_body(junk));
  EXPECT_EQ(refused.status, 422u) << refused.body;
  EXPECT_EQ(refused.body, R"({"error":"the file is not audio that can be decoded","ok":false})");

  const fs::path folder = dir_.path() / "recordings";
  fs::create_directories(folder);
  auto folder_reply = post("/transcribe-file", path_body(folder));
  EXPECT_EQ(folder_reply.status, 422u);
  EXPECT_EQ(folder_reply.body, R"({"error":"the path is a folder, not an audio file","ok":false})");
  EXPECT_EQ(tx::running_engines(), 0);

  // Nor a pipe nobody writes (its reading would wait for good) or a device
  // that never ends: refused before an engine starts, on both routes.
  const fs::path pipe = dir_.path() / "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& odd : {pipe, fs::path("/dev/zero")}) {
    auto whole = post("/transcribe-file", path_body(odd));
    EXPECT_EQ(whole.status, 422u) << odd;
    EXPECT_EQ(whole.body, R"({"error":"the path is not a regular file, not an audio file","ok":false})");
    auto events = stream(odd);
    ASSERT_EQ(events.size(), 1u) << odd;
    EXPECT_EQ(events[0].data, R"({"error":"the path is not a regular file, not an audio file","type":"error"})");
  }
  EXPECT_EQ(tx::running_engines(), 0);
}

TEST_F(FileTranscriptionRoutes, ScriptedProgressWithUnknownDurationKeepsTheLargestSecond) {
  script(R"({"transcribe": [{"events": [
      "{\"type\":\"progress\",\"progress\":50}",
      "{\"type\":\"segment\",\"start\":0,\"end\":2.5,\"text\":\" hello\"}",
      "{\"type\":\"segment\",\"start\":1,\"end\":1.5,\"text\":\" world \"}"]}]})");
  auto events = stream(not_media());
  std::vector<std::string> data;
  for (const auto& e : events) data.push_back(e.name + " " + e.data);
  const std::vector<std::string> expected = {
      R"(queued {"type":"queued"})",
      R"(progress {"completed_segments":0,"duration_secs":null,"progress":0.5,"text":"","transcribed_secs":0.0,"type":"progress"})",
      R"(progress {"completed_segments":1,"duration_secs":null,"progress":0.0,"text":" hello","transcribed_secs":2.5,"type":"progress"})",
      R"(progress {"completed_segments":2,"duration_secs":null,"progress":0.0,"text":" hello world ","transcribed_secs":2.5,"type":"progress"})",
      R"(done {"text":"hello world","type":"done"})",
  };
  EXPECT_EQ(data, expected);
}

TEST_F(FileTranscriptionRoutes, EngineFailuresEndTheStreamWithTheirTexts) {
  struct Case {
    std::string_view scenario;
    unsigned status;
    std::string error;
  } cases[] = {
      {R"({"transcribe": [{"events": ["{\"type\":\"error\",\"message\":\"decoder broke\"}"]}]})", 500,
       "Vudu error: decoder broke"},
      {R"({"transcribe": [{"events": []}]})", 500, "No segments found in transcription"},
      {R"({"transcribe": [{"status": 500, "body": "engine exploded"}]})", 500,
       "Vudu transcribe failed: engine exploded"},
  };
  const fs::path clip = not_media();
  for (const Case& c : cases) {
    script(c.scenario);
    auto events = stream(clip);
    ASSERT_GE(events.size(), 2u) << c.scenario;
    EXPECT_EQ(events.front().name, "queued");
    EXPECT_EQ(events.back().name, "error");
    EXPECT_EQ(events.back().data,
              json::to_text(codec::to_json_value(models::FileStreamMessage{models::StreamError{c.error}})));
    auto whole = post("/transcribe-file", path_body(clip));
    EXPECT_EQ(whole.status, c.status);
    EXPECT_EQ(whole.body, json::to_text(codec::to_json_value(models::TranscribeFileReply{c.error, false, {}})));
  }

  // The engine cannot be made ready: "queued", then the readiness text.
  script(R"({"load": [{"status": 500, "body": "out of memory"}]})");
  auto c = config::load_config();
  ASSERT_TRUE(c);
  c->cpu_only_transcription = true;
  ASSERT_TRUE(config::save_config_and_refresh_cache(*c));
  const std::string not_ready = "Failed to load model in CPU-only mode: Vudu load_model failed: out of memory";
  auto events = stream(clip);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "queued");
  EXPECT_EQ(events[1].data,
            json::to_text(codec::to_json_value(models::FileStreamMessage{models::StreamError{not_ready}})));
  auto whole = post("/transcribe-file", path_body(clip));
  EXPECT_EQ(whole.status, 500u);
  EXPECT_EQ(whole.body, json::to_text(codec::to_json_value(models::TranscribeFileReply{not_ready, false, {}})));
  EXPECT_EQ(tx::running_engines(), 0);
}

TEST_F(FileTranscriptionRoutes, AJobWhoseClientHasGoneRunsToItsEnd) {
  script(R"({"transcribe": [{"delay_ms": 200, "events": [
      "{\"type\":\"segment\",\"start\":0,\"end\":1,\"text\":\" still here\"}"]}]})");
  auto [sink, events] = http::job_stream();
  events.reset();  // the client went before anything was sent
  EXPECT_FALSE(sink.client_present());
  auto job = transcribe_file_stream_job(not_media().string(), std::nullopt, std::move(sink), *state_->engine_settings);
  boost::asio::co_spawn(io_, std::move(job), boost::asio::use_future).get();
  // The transcription finished: its statistics line was written.
  const std::string stats = read_file(base::app_logs_dir() / tx::kStatsFileName);
  EXPECT_NE(stats.find(R"("model":"pocketsphinx-en-us")"), std::string::npos) << stats;
  EXPECT_EQ(tx::running_engines(), 0);
}

// POST /transcriptions/record.
class RecordRoute : public FileTranscriptionRoutes {
 protected:
  http::ClientReply record(std::string query, std::string body) {
    return post("/transcriptions/record" + query, std::move(body), "application/octet-stream");
  }
  std::vector<std::string> drain(runtime::EventReceiver& rx) {
    std::vector<std::string> out;
    for (;;) {
      auto r = rx.try_recv();
      if (r.kind != runtime::Received<runtime::EventPtr>::item) break;
      out.push_back((*r.value)->event + " " + json::to_text((*r.value)->payload));
    }
    return out;
  }
};

TEST_F(RecordRoute, FilesAnUploadOverTheDefaultLimitAndQueuesIt) {
  auto gpu = std::make_shared<workers::GpuScheduler>();
  *state_->gpu_scheduler.try_write().value() = gpu;
  auto rx = state_->subscribe();
  std::string audio(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 31 % 251);

  auto reply = record("?ext=..WAV&captured_at=2024-05-01T10:20:30%2B02:00", audio);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  auto r = codec::read_from_text<models::RecordReply>(reply.body);
  ASSERT_TRUE(r) << reply.body;
  ASSERT_TRUE(r->ok) << reply.body;
  EXPECT_TRUE(reply.body.starts_with(R"({"answers_linked":null,"file_path":")")) << reply.body;
  const fs::path note(*r->file_path);
  ASSERT_TRUE(fs::exists(note));
  const std::string note_text = read_file(note);
  EXPECT_NE(note_text.find("08:20:30"), std::string::npos) << note_text;  // the capture time in UTC

  std::vector<fs::path> media;
  for (const auto& e : fs::directory_iterator(vault() / "Media")) media.push_back(e.path());
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].extension(), ".wav");
  EXPECT_TRUE(media[0].filename().string().starts_with("memo-"));
  EXPECT_EQ(read_file(media[0]), audio);
  EXPECT_TRUE(gpu->is_queued(note));

  const std::string file_path = json::to_text(codec::to_json_value(models::FilePathEvent{note.string()}));
  const std::vector<std::string> expected = {"voice-memo-recorded " + file_path, "registry-updated {}",
                                             "timeline-updated {}"};
  EXPECT_EQ(drain(rx), expected);

  // A second recording of the same second keeps the first one's audio.
  auto again = record("?ext=wav&ephemeral=true", "small");
  ASSERT_EQ(again.status, 200u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(vault() / "Media")) ++files;
  EXPECT_EQ(files, 2u);
  auto second = codec::read_from_text<models::RecordReply>(again.body);
  ASSERT_TRUE(second && second->ok);
  // Ephemeral: only the memo is announced.
  const std::vector<std::string> only_memo = {
      "voice-memo-recorded " + json::to_text(codec::to_json_value(models::FilePathEvent{*second->file_path}))};
  EXPECT_EQ(drain(rx), only_memo);
}

TEST_F(RecordRoute, RefusalsAndSetupAnswers) {
  auto rx = state_->subscribe();
  auto empty = record("", "");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.body, R"({"error":"Empty audio body","ok":false})");
  EXPECT_FALSE(fs::exists(vault() / "Media"));
  EXPECT_TRUE(drain(rx).empty());
  auto bad_query = record("?ephemeral=maybe", "abc");
  EXPECT_EQ(bad_query.status, 400u);
  EXPECT_TRUE(bad_query.body.starts_with("Failed to deserialize query string: ")) << bad_query.body;
  // One byte over 512 MiB is refused on its declared length alone.
  http::ClientRequest huge{"POST",
                           "/transcriptions/record",
                           {{"content-type", "application/octet-stream"}, {"content-length", "536870913"}},
                           std::nullopt};
  auto too_big = http::loopback_request(started_.port, huge, 10s);
  ASSERT_TRUE(too_big) << too_big.error().display();
  EXPECT_EQ(too_big->status, 413u);
  EXPECT_EQ(too_big->body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_FALSE(fs::exists(vault() / "Media"));

  // A path that is not a question card: the memo is still saved.
  const std::string outside = (dir_.path() / "elsewhere.md").string();
  auto not_card = record("?answers=" + outside, "abc");
  auto r = codec::read_from_text<models::RecordReply>(not_card.body);
  ASSERT_TRUE(r && r->ok) << not_card.body;
  EXPECT_EQ(r->answers_linked, json::Value("not a question card: " + outside));

  // A card of this vault's Registry: the recording is its answer clip.
  const fs::path card = vault() / "Registry/me/questions/q1.md";
  fs::create_directories(card.parent_path());
  std::ofstream(card) << "---\nstatus: open\n---\n\nWhat do you do?\n";
  auto linked = record("?answers=" + card.string(), "abc");
  r = codec::read_from_text<models::RecordReply>(linked.body);
  ASSERT_TRUE(r && r->ok) << linked.body;
  EXPECT_EQ(r->answers_linked, json::Value(true));
  const std::string rel = fs::path(*r->file_path).lexically_relative(vault() / "Registry").generic_string();
  EXPECT_NE(read_file(card).find("answer_clip: \"" + rel + "\""), std::string::npos) << read_file(card);

  // A card of another folder named Registry is not written.
  const fs::path foreign = dir_.path() / "other/Registry/me/questions/q2.md";
  fs::create_directories(foreign.parent_path());
  std::ofstream(foreign) << "---\nstatus: open\n---\n";
  auto refused = record("?answers=" + foreign.string(), "abc");
  r = codec::read_from_text<models::RecordReply>(refused.body);
  ASSERT_TRUE(r && r->ok) << refused.body;
  EXPECT_EQ(r->answers_linked,
            json::Value("the recording " + *r->file_path + " is not in " + (dir_.path() / "other/Registry").string()));
  EXPECT_EQ(read_file(foreign), "---\nstatus: open\n---\n");

  // A card that is a link is not written through: the file it names stays.
  const fs::path target = vault() / "Registry/you/questions/q3.md";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "---\nstatus: open\n---\n";
  const fs::path link = vault() / "Registry/me/questions/q3.md";
  fs::create_symlink(target, link);
  auto through = record("?answers=" + link.string(), "abc");
  r = codec::read_from_text<models::RecordReply>(through.body);
  ASSERT_TRUE(r && r->ok) << through.body;
  EXPECT_EQ(r->answers_linked, json::Value(decisions::card_is_link_text(link))) << through.body;
  EXPECT_EQ(read_file(target), "---\nstatus: open\n---\n");
  EXPECT_TRUE(fs::is_symlink(link));

  // No vault configured: nothing is written beside the daemon.
  auto c = config::load_config();
  ASSERT_TRUE(c);
  c->quillmoor_path.clear();
  ASSERT_TRUE(config::save_config_and_refresh_cache(*c));
  auto no_vault = record("", "abc");
  EXPECT_EQ(no_vault.body, R"({"error":"Failed to create Media folder Media","ok":false})");
}

// A recording whose note cannot be made is refused with the system's reason
// and taken out of Media again, so the media watcher never files it as an
// item of its own.
TEST_F(RecordRoute, ARefusedRecordingSaysWhyAndKeepsTheRecording) {
  auto first = record("?ext=wav", "abc");
  auto r = codec::read_from_text<models::RecordReply>(first.body);
  ASSERT_TRUE(r && r->ok) << first.body;
  const fs::path voice_day = fs::path(*r->file_path).parent_path();
  // A file where today's voice folder should be (a root test process
  // writes through any permission bits).
  fs::remove_all(voice_day);
  std::ofstream(voice_day) << "in the way";
  std::vector<fs::path> before;
  for (const auto& e : fs::directory_iterator(vault() / "Media")) before.push_back(e.path());

  auto rx = state_->subscribe();
  auto refused = record("?ext=wav", "def");
  ASSERT_EQ(refused.status, 200u);
  r = codec::read_from_text<models::RecordReply>(refused.body);
  ASSERT_TRUE(r) << refused.body;
  EXPECT_FALSE(r->ok);
  ASSERT_TRUE(r->error) << refused.body;
  const std::string cause = std::error_code(ENOTDIR, std::generic_category()).message();
  EXPECT_NE(r->error->find(cause), std::string::npos) << refused.body;
  // The person's words are never lost: the recording stays in Media.
  std::vector<fs::path> after;
  for (const auto& e : fs::directory_iterator(vault() / "Media")) after.push_back(e.path());
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(drain(rx).empty());
}

}  // namespace
}  // namespace qm::daemon
