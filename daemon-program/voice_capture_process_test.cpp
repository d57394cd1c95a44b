// Spoken capture through the real daemon and the stand-in speech engine:
// the live voice-memo watch over a recording that grows in the watched
// folder, listen requests answered over HTTP, the `listen` command with each
// of its exit codes, and restarts in the middle of each flow. The speech is
// made at test time with flite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/http_client.h"
#include "core/models/config_record.h"
#include "daemon-program/daemon_process_fixture.h"
#include "platform/testing/speech.h"

namespace {

using namespace daemon_process;

constexpr const char* kSpeech =
    "Buy milk and eggs tomorrow morning. Then call the plumber about the kitchen sink. "
    "After that, walk the dog in the park and water the plants. "
    "On Friday we meet our friends for dinner at the new restaurant in town. "
    "Remember to book a table for six people at seven o clock.";
constexpr std::size_t kWavHeader = 78;          // the streamed WAV's header as ffmpeg writes it
constexpr std::size_t kBytesPerSecond = 32000;  // 16 kHz mono 16-bit

// Runs a shell line; true on exit code 0.
bool sh(const std::string& line) { return std::system(line.c_str()) == 0; }

// A thread joined when the test leaves its scope, however it leaves.
struct JoinedAtEnd {
  std::thread& t;
  ~JoinedAtEnd() {
    if (t.joinable()) t.join();
  }
};

class VoiceCapture : public DaemonProcess {
 protected:
  void SetUp() override {
    DaemonProcess::SetUp();
    fs::create_directories(recordings() / "Capture" / "rec");
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(vault() / "Registry" / "alice");
    qm::models::AppConfig config = onboarded_config(vault());
    config.whisper_model = "pocketsphinx-en-us";
    qm::models::AppFeatures features;
    features.capture_voice_memos = true;
    features.transcribe_audio = true;
    config.features = features;
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
    // A recording as a phone streams it: 16 kHz mono WAV whose header names
    // no length, so a reader sees as much audio as has been written.
    ASSERT_TRUE(qm::testing::make_speech(dir_ / "speech.wav", kSpeech));
    ASSERT_TRUE(sh("ffmpeg -v error -y -i '" + (dir_ / "speech.wav").string() + "' -ar 16000 -ac 1 -f wav pipe: > '" +
                   speech().string() + "'"));
  }

  fs::path vault() const { return dir_ / "vault"; }
  fs::path recordings() const { return dir_ / "recordings"; }
  fs::path speech() const { return dir_ / "speech-stream.wav"; }
  // Where the daemon keeps what a live watch has heard: in the vault's settings folder.
  fs::path live_records() const { return vault() / ".tallyfern" / "live-recordings"; }
  std::vector<std::string> env() const {
    return {"QM_VOICE_MEMOS_DIR=" + recordings().string(), "TMPDIR=" + (dir_ / "tmp").string(),
            "QM_DAEMON_WATCH_INTERVAL_MS=200", "QM_DAEMON_GPU_SCAN_MS=500",
            // The live watch looks every half second, so it ends three seconds
            // (six looks) after the recording is finished.
            "QM_DAEMON_VOICE_WATCH_POLL_MS=500"};
  }

  // Starts the vault's daemon and waits until it answers; its port.
  std::uint16_t start_daemon() {
    const std::size_t i = started_.size();
    start({}, std::nullopt, env());
    EXPECT_TRUE(eventually([&] { return listening(i); }, 60s)) << err(i);
    return static_cast<std::uint16_t>(std::stoi(slurp(*port_file())));
  }
  void kill_daemon(std::size_t i) {
    ::kill(started_[i], SIGKILL);
    ::waitpid(started_[i], nullptr, 0);
  }

  // A request to the daemon; the reply's body, or the client's failure.
  static std::string call(std::uint16_t port, const std::string& method, const std::string& path,
                          const std::string& body = "", const std::string& type = "") {
    qm::base::HttpClient client;
    qm::base::HttpRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    request.body = body;
    if (!type.empty()) request.headers.push_back({"Content-Type", type});
    auto reply = client.send(request);
    if (!reply) return "failed: " + reply.error().display();
    return reply->text().value_or("unreadable");
  }
  // The reply as JSON; null when it is none.
  static qm::json::Value parsed(const std::string& text) {
    auto value = qm::json::parse(text);
    return value ? *value : qm::json::Value();
  }

  // Writes the recording two seconds at a time, as a recorder would; `after`
  // runs after each piece with the number of pieces written so far.
  void record_into(const fs::path& to, const std::function<void(std::size_t)>& after = {}) {
    const std::string all = slurp(speech());
    std::ofstream file(to, std::ios::binary | std::ios::trunc);
    std::size_t pieces = 0;
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t n = std::min(all.size() - at, at == 0 ? kWavHeader + 2 * kBytesPerSecond : 2 * kBytesPerSecond);
      file.write(all.data() + at, static_cast<std::streamsize>(n));
      file.flush();
      at += n;
      std::this_thread::sleep_for(1s);
      if (after) after(++pieces);
    }
  }

  // True once a live chunk's words (a non-empty partial text) are on the stream.
  static bool words_on(OpenRequest& progress) {
    const std::string& got = progress.read();
    for (std::size_t at = 0; (at = got.find(R"("partial_text":")", at)) != std::string::npos; ++at)
      if (got.compare(at, 17, R"("partial_text":"")") != 0) return true;
    return false;
  }

  // The data lines of every event named `name` on a stream read so far.
  static std::vector<qm::json::Value> events(const std::string& stream, const std::string& name) {
    std::vector<qm::json::Value> out;
    std::size_t at = 0;
    while ((at = stream.find("data: ", at)) != std::string::npos) {
      const std::size_t end = stream.find('\n', at);
      auto value = qm::json::parse(stream.substr(at + 6, end - at - 6));
      at = end;
      if (!value || !value->is_object()) continue;
      const auto& o = value->as_object();
      auto it = o.find("event");
      if (it != o.end() && it->second == qm::json::Value(name)) out.push_back(o.at("payload"));
    }
    return out;
  }
  static std::string text_of(const qm::json::Value& v, const char* key) {
    auto it = v.as_object().find(key);
    return it != v.as_object().end() && it->second.is_string() ? it->second.as_string().str() : std::string();
  }
};

TEST_F(VoiceCapture, AGrowingRecordingIsTranscribedLiveAndFiledAsAVoiceNote) {
  const std::uint16_t port = start_daemon();
  OpenRequest progress(port, "/progress");
  ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); }));
  EXPECT_EQ(call(port, "GET", "/voice-memos/access"), R"({"accessible":true,"ok":true})");
  EXPECT_EQ(call(port, "POST", "/voice-memos/watch/start"), R"({"ok":true})") << err(0);
  EXPECT_EQ(call(port, "POST", "/voice-memos/watch/start"), R"({"error":"Already watching Voice Memos","ok":false})");

  const fs::path active = recordings() / "Capture" / "rec" / "memo.wav";
  const auto words_heard = [&] {
    std::size_t n = 0;
    for (const auto& e : events(progress.read(), "voice-memos-transcription"))
      if (!text_of(e, "partial_text").empty()) ++n;
    return n;
  };
  // The recorder waits for the first words before it goes on, so the watcher
  // sees the recording grow however slow this machine is. The first words
  // come once a whole live chunk (five seconds) is there: after three pieces.
  record_into(active, [&](std::size_t pieces) {
    if (pieces == 3) eventually([&] { return words_heard() >= 1; }, 60s);
  });
  // The rest of the recording is heard, then it is finished: it leaves the
  // Capture folder for the recordings folder.
  eventually([&] { return words_heard() >= 2; }, 60s);
  fs::copy_file(active, recordings() / "memo.wav");
  fs::remove(active);

  ASSERT_TRUE(eventually([&] { return progress.saw("voice-memos-watching-stopped"); }, 90s)) << err(0);
  const std::string stream = progress.read();
  auto live = events(stream, "voice-memos-transcription");
  std::vector<std::string> heard;
  for (const auto& e : live)
    if (!text_of(e, "partial_text").empty()) heard.push_back(text_of(e, "partial_text"));
  EXPECT_GE(heard.size(), 2u) << stream;  // in chunks, while it grew
  auto stopped = events(stream, "voice-memos-watching-stopped");
  ASSERT_EQ(stopped.size(), 1u);
  const std::string final_text = text_of(stopped[0], "text");
  const std::string note = text_of(stopped[0], "asset_path");
  EXPECT_FALSE(final_text.empty());
  ASSERT_FALSE(note.empty()) << err(0);
  EXPECT_EQ(final_text, text_of(live.back(), "accumulated_text"));

  // In order: recording seen, live text, the recording gone, the note filed.
  const auto pos = [&](const std::string& what, std::size_t from = 0) { return stream.find(what, from); };
  const std::size_t recording = pos(R"("is_recording":true)");
  const std::size_t words = pos(R"("partial_text":")" + heard[0]);
  const std::size_t gone = pos(R"("is_recording":false)", words);
  const std::size_t registry = pos(R"("event":"registry-updated")", gone);
  const std::size_t timeline = pos(R"("event":"timeline-updated")", registry);
  const std::size_t end = pos("voice-memos-watching-stopped", timeline);
  EXPECT_LT(recording, words);
  EXPECT_NE(gone, std::string::npos);
  EXPECT_NE(registry, std::string::npos);
  EXPECT_NE(timeline, std::string::npos);
  EXPECT_NE(end, std::string::npos);

  // The note waits for the whole recording's transcription, with the live
  // transcript in it and beside it. The GPU worker may already have taken
  // it up: until it is done, the live transcript stays in its body.
  const std::string text = slurp(note);
  EXPECT_NE(text.find("voice_source: apple_voice_memos"), std::string::npos) << text;
  if (text.find("audio_status: done") == std::string::npos) {
    EXPECT_TRUE(text.find("audio_status: pending") != std::string::npos ||
                text.find("audio_status: processing") != std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("# Voice Memo\n\n## Transcription\n\n" + final_text + "\n")) << text;
  }
  EXPECT_EQ(slurp(fs::path(note).replace_extension("live.txt")), final_text);
  // Then the GPU worker transcribes the whole recording into the note.
  EXPECT_TRUE(eventually([&] { return slurp(note).find("audio_status: done") != std::string::npos; }, 120s))
      << slurp(note) << err(0);
  EXPECT_NE(slurp(note).find("water the plants"), std::string::npos) << slurp(note);
  // The snapshots and chunks went to the private temporary folder, and none is left.
  std::size_t left = 0;
  for (auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
    if (e.is_regular_file() && e.path().filename().string().starts_with("vm_chunk")) ++left;
  EXPECT_EQ(left, 0u);
}

TEST_F(VoiceCapture, AFinishedRecordingDroppedInTheFolderBecomesAVoiceNoteAndIsTranscribed) {
  const std::uint16_t port = start_daemon();
  OpenRequest progress(port, "/progress");
  ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); }));
  // No watch runs: the recording is copied in whole, as a phone sync would.
  fs::copy_file(speech(), recordings() / "dropped.wav");
  const auto notes = [&] {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(vault() / "Registry"))
      if (e.path().extension() == ".md" && slurp(e.path()).find("source_file: dropped.wav") != std::string::npos)
        out.push_back(e.path());
    return out;
  };
  ASSERT_TRUE(eventually([&] { return notes().size() == 1; }, 30s)) << err(0);
  const fs::path note = notes()[0];
  EXPECT_NE(slurp(note).find("voice_source: apple_voice_memos"), std::string::npos) << slurp(note);
  EXPECT_TRUE(eventually([&] { return progress.saw(R"("event":"registry-updated")"); }));
  // The transcription queue takes it up like any waiting voice note.
  EXPECT_TRUE(eventually([&] { return slurp(note).find("audio_status: done") != std::string::npos; }, 120s))
      << slurp(note) << err(0);
  EXPECT_NE(slurp(note).find("water the plants"), std::string::npos) << slurp(note);
  EXPECT_EQ(notes().size(), 1u);
}

TEST_F(VoiceCapture, ARestartInTheMiddleOfARecordingLosesNothingAndFilesOneNote) {
  std::uint16_t port = start_daemon();
  const fs::path active = recordings() / "Capture" / "rec" / "memo.wav";
  std::string stream;
  // The recorder goes on through the restart, as a phone would.
  std::thread recorder;
  const JoinedAtEnd joined{recorder};
  {
    OpenRequest progress(port, "/progress");
    ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); }));
    ASSERT_EQ(call(port, "POST", "/voice-memos/watch/start"), R"({"ok":true})") << err(0);
    recorder = std::thread([&] { record_into(active); });
    // The daemon dies once the first words are in.
    const bool heard = eventually([&] { return words_on(progress); }, 60s);
    kill_daemon(0);
    ASSERT_TRUE(heard) << progress.read();
  }
  EXPECT_FALSE(fs::exists(vault() / "Registry" / "alice" / "local"));

  port = start_daemon();
  OpenRequest progress(port, "/progress");
  ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); }));
  ASSERT_EQ(call(port, "POST", "/voice-memos/watch/start"), R"({"ok":true})") << err(1);
  // The new watch takes up the recording left in progress and hears it
  // before the recording is finished.
  ASSERT_TRUE(eventually([&] { return words_on(progress); }, 60s)) << progress.read() << err(1);
  recorder.join();
  fs::copy_file(active, recordings() / "memo.wav");
  fs::remove(active);
  ASSERT_TRUE(eventually([&] { return progress.saw("voice-memos-watching-stopped"); }, 90s)) << err(1);
  auto stopped = events(progress.read(), "voice-memos-watching-stopped");
  ASSERT_EQ(stopped.size(), 1u);
  const std::string note = text_of(stopped[0], "asset_path");
  ASSERT_FALSE(note.empty()) << err(1);
  EXPECT_EQ(slurp(recordings() / "memo.wav"), slurp(speech()));
  std::size_t notes = 0;
  for (auto& e : fs::recursive_directory_iterator(vault() / "Registry"))
    if (e.path().extension() == ".md") ++notes;
  EXPECT_EQ(notes, 1u);
  EXPECT_TRUE(eventually([&] { return slurp(note).find("audio_status: done") != std::string::npos; }, 120s))
      << slurp(note) << err(1);

  // A new watch starts after the end, and a stop answers also when none runs.
  ASSERT_EQ(call(port, "POST", "/voice-memos/watch/start"), R"({"ok":true})");
  EXPECT_EQ(call(port, "POST", "/voice-memos/watch/stop"), R"({"ok":true})");
  EXPECT_EQ(call(port, "POST", "/voice-memos/watch/stop"), R"({"ok":true})");
}

// The daemon dies at each step from finding a recording to filing its note
// (the recording app moves the finished file on regardless); started again,
// it files each recording once, whole, with the text heard before the kill.
TEST_F(VoiceCapture, AKillAtAnyStepBeforeTheNoteStillFilesTheRecordingWithItsText) {
  // Each step is known by what the watch announced last before the kill.
  enum class Step { found, heard, left_capture, finishing, filed };
  std::uint16_t port = start_daemon();
  std::size_t daemon = 0;
  std::size_t trial = 0;
  for (const Step step : {Step::found, Step::heard, Step::left_capture, Step::finishing, Step::filed}) {
    SCOPED_TRACE(static_cast<int>(step));
    const std::string name = "memo" + std::to_string(++trial) + ".wav";
    const fs::path active = recordings() / "Capture" / ("rec" + std::to_string(trial)) / name;
    fs::create_directories(active.parent_path());
    std::string seen_text;
    std::thread recorder;
    const JoinedAtEnd joined{recorder};
    {
      OpenRequest progress(port, "/progress");
      ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); }));
      // The recorder finishes the recording and moves it out of the capture
      // folder, whether the daemon lives or not.
      recorder = std::thread([&, active, name, trial] {
        record_into(active);
        // A moment of silence of its own length: each recording is another
        // file's content, not a copy the notes would take for the same.
        std::ofstream(active, std::ios::binary | std::ios::app) << std::string(2 * trial, '\0');
        fs::copy_file(active, recordings() / name);
        fs::remove(active);
      });
      ASSERT_TRUE(eventually([&] { return fs::exists(active); }));
      ASSERT_EQ(call(port, "POST", "/voice-memos/watch/start"), R"({"ok":true})") << err(daemon);
      const auto seen = [&](const std::string& what) { return progress.read().find(what) != std::string::npos; };
      bool reached = false;
      switch (step) {
        case Step::found:
          reached = eventually([&] { return seen(R"("is_recording":true)"); }, 60s);
          break;
        case Step::heard:
          reached = eventually([&] { return words_on(progress); }, 60s);
          break;
        case Step::left_capture:
        case Step::finishing:
          reached = eventually(
              [&] {
                const std::string& got = progress.read();
                const std::size_t words = got.find(R"("is_recording":true)");
                return words != std::string::npos && !fs::exists(active) &&
                       got.find(R"("is_recording":false)", words) != std::string::npos;
              },
              90s);
          if (step == Step::finishing) {
            // Past the six looks that end the watch: the note is being made.
            reached = reached && eventually(
                                     [&] {
                                       const std::string& got = progress.read();
                                       std::size_t misses = 0;
                                       for (std::size_t at = got.find(R"("is_recording":true)");
                                            (at = got.find(R"("is_recording":false)", at + 1)) != std::string::npos;)
                                         ++misses;
                                       return misses >= 6;
                                     },
                                     60s);
          }
          break;
        case Step::filed:
          reached = eventually([&] { return seen(R"("event":"registry-updated")"); }, 120s);
          break;
      }
      kill_daemon(daemon);
      ASSERT_TRUE(reached) << progress.read() << err(daemon);
      auto heard = events(progress.read(), "voice-memos-transcription");
      if (!heard.empty()) seen_text = text_of(heard.back(), "accumulated_text");
    }
    recorder.join();
    port = start_daemon();
    daemon = started_.size() - 1;

    const auto notes = [&] {
      std::vector<fs::path> out;
      for (auto& e : fs::recursive_directory_iterator(vault() / "Registry"))
        if (e.path().extension() == ".md" && slurp(e.path()).find("source_file: " + name) != std::string::npos)
          out.push_back(e.path());
      return out;
    };
    ASSERT_TRUE(eventually([&] { return notes().size() == 1; }, 60s)) << name << err(daemon);
    const fs::path note = notes()[0];
    const std::string text = slurp(note);
    EXPECT_TRUE(text.starts_with("---\n")) << text;
    EXPECT_NE(text.find("voice_source: apple_voice_memos"), std::string::npos) << text;
    const fs::path live_file = fs::path(note).replace_extension("live.txt");
    if (!seen_text.empty()) {
      ASSERT_TRUE(eventually([&] { return fs::exists(live_file); }, 60s)) << err(daemon);
      EXPECT_TRUE(slurp(live_file).starts_with(seen_text)) << slurp(live_file) << "\n" << seen_text;
    }
    // Nothing is left to finish, and the note is not made twice.
    EXPECT_TRUE(eventually([&] { return !fs::exists(live_records()) || fs::is_empty(live_records()); }, 60s));
    EXPECT_EQ(notes().size(), 1u);
  }
}

// The desktop application's side of a listen request, played by the test
// over the daemon's HTTP API, and the `listen` command as a child.
class Listening : public VoiceCapture {
 protected:
  std::uint16_t start_daemon_on(std::uint16_t port) {
    const std::size_t i = started_.size();
    start({}, std::nullopt, env(), true, std::vector<std::string>{"daemon", "--port", std::to_string(port)});
    EXPECT_TRUE(eventually([&] { return listening(i); }, 60s)) << err(i);
    return port;
  }
  // Starts `quillmoor_daemon listen <args>`; its index among the children.
  std::size_t listen(std::vector<std::string> args) {
    args.insert(args.begin(), "listen");
    start({}, std::nullopt, {"CLAUDE_PROJECT_DIR=/home/ada/project"}, true, args);
    return started_.size() - 1;
  }
  // The id of the request waiting for the panel, once the command has made it.
  std::string pending(std::uint16_t port) {
    std::string id;
    eventually(
        [&] {
          auto reply = parsed(call(port, "GET", "/listen/pending"));
          if (!reply.is_object()) return false;
          auto it = reply.as_object().find("pending");
          if (it == reply.as_object().end() || !it->second.is_array() || it->second.as_array().empty()) return false;
          id = text_of(it->second.as_array().front(), "id");
          return !id.empty();
        },
        20s);
    return id;
  }
  std::string state_of(std::uint16_t port, const std::string& id) {
    auto reply = parsed(call(port, "GET", "/listen/" + id));
    if (!reply.is_object() || !reply.as_object().contains("request")) return "";
    return text_of(reply.as_object().at("request"), "state");
  }
  std::string upload(std::uint16_t port, const std::string& id, const std::string& audio) {
    return call(port, "POST", "/listen/" + id + "/audio?ext=WAV&duration=7.5", audio, "audio/wav");
  }
};

TEST_F(Listening, WithoutADaemonOrTheDesktopApplicationNothingIsAsked) {
  const std::size_t cmd = listen({"--prompt", "Anything?"});
  // It could not ask: the status its help gives for that.
  EXPECT_EQ(wait_exit(started_[cmd]), 2);
  EXPECT_EQ(out(cmd), "");
  EXPECT_NE(err(cmd).find("Error: Tallyfern is not installed where this command can find it. Install it from "
                          "https://tallyfern.com and try again.\n"),
            std::string::npos)
      << err(cmd);
}

TEST_F(Listening, EachEndOfARequestGivesItsTextAndExitCode) {
  const std::uint16_t port = start_daemon();

  // The recording came back empty: not transcribed, exit code 2.
  std::size_t cmd = listen({"--prompt", "What shall we buy?"});
  std::string id = pending(port);
  ASSERT_FALSE(id.empty()) << err(cmd);
  auto request = parsed(call(port, "GET", "/listen/" + id)).as_object().at("request");
  EXPECT_EQ(text_of(request, "prompt"), "What shall we buy?");
  EXPECT_EQ(text_of(request, "session"), "/home/ada/project");
  EXPECT_NE(call(port, "POST", "/listen/" + id + "/started").find(R"("state":"recording")"), std::string::npos);
  EXPECT_EQ(upload(port, id, ""), R"({"error":"Empty audio body","ok":false})");
  EXPECT_EQ(wait_exit(started_[cmd], 60s), 2) << err(cmd);
  EXPECT_EQ(out(cmd), "Not transcribed: the recording was empty.\n");

  // The person cancels: exit code 1.
  cmd = listen({"--json"});
  id = pending(port);
  ASSERT_FALSE(id.empty());
  call(port, "POST", "/listen/" + id + "/cancel?reason=the+person+said+no");
  EXPECT_EQ(wait_exit(started_[cmd], 60s), 1) << err(cmd);
  auto printed = parsed(out(cmd));
  ASSERT_TRUE(printed.is_object()) << out(cmd);
  EXPECT_EQ(text_of(printed, "state"), "cancelled");
  EXPECT_EQ(text_of(printed, "reason"), "the person said no");
  EXPECT_EQ(out(cmd).substr(0, 4), "{\n  ");

  // The session stops waiting: the request is cancelled on its way out.
  cmd = listen({"--no-keep"});
  id = pending(port);
  ASSERT_FALSE(id.empty());
  EXPECT_FALSE(parsed(call(port, "GET", "/listen/" + id)).as_object().at("request").as_object().at("keep").as_bool());
  ::kill(started_[cmd], SIGINT);
  EXPECT_EQ(wait_exit(started_[cmd], 60s), 1) << err(cmd);
  EXPECT_EQ(out(cmd), "Cancelled: the session stopped waiting, so nothing was recorded.\n");
  EXPECT_EQ(state_of(port, id), "cancelled");
}

TEST_F(Listening, AnAnswerIsTranscribedClosedAndPrinted) {
  const std::uint16_t port = start_daemon();
  const std::string audio = slurp(speech());
  for (const bool keep : {true, false}) {
    const std::size_t cmd = keep ? listen({"--prompt", "What shall we do?"}) : listen({"--no-keep", "--json"});
    const std::string id = pending(port);
    ASSERT_FALSE(id.empty()) << err(cmd);
    call(port, "POST", "/listen/" + id + "/started");
    auto filed = parsed(upload(port, id, audio));
    ASSERT_TRUE(filed.is_object());
    ASSERT_EQ(filed.as_object().at("ok"), qm::json::Value(true)) << qm::json::to_text(filed);
    const std::string note = text_of(filed, "file_path");
    if (keep) {
      auto request = parsed(call(port, "GET", "/listen/" + id)).as_object().at("request");
      EXPECT_EQ(text_of(request, "file_path"), note);
      EXPECT_EQ(request.as_object().at("duration_secs"), qm::json::Value(7.5));
      // A second upload for the same request is refused.
      EXPECT_EQ(upload(port, id, audio), R"({"error":"cannot go from Transcribing to Transcribing","ok":false})");
    }

    EXPECT_EQ(wait_exit(started_[cmd], 180s), 0) << err(cmd) << err(0);
    if (keep) {
      EXPECT_TRUE(out(cmd).starts_with("Voice answer, 8 s:\n\n")) << out(cmd);
      EXPECT_NE(out(cmd).find("milk"), std::string::npos) << out(cmd);
      EXPECT_NE(slurp(note).find("audio_status: done"), std::string::npos) << slurp(note);
    } else {
      auto printed = parsed(out(cmd));
      ASSERT_TRUE(printed.is_object()) << out(cmd);
      EXPECT_EQ(text_of(printed, "state"), "done");
      EXPECT_NE(text_of(printed, "text").find("milk"), std::string::npos) << out(cmd);
      auto path = printed.as_object().find("file_path");
      EXPECT_TRUE(path == printed.as_object().end() || path->second.is_null()) << out(cmd);
      // A recording not kept leaves the vault once it is transcribed.
      EXPECT_TRUE(eventually([&] { return !fs::exists(note); }, 30s)) << note;
    }
    EXPECT_EQ(state_of(port, id), "done");
  }
}

TEST_F(Listening, ARestartAfterTheUploadLosesNeitherTheRecordingNorItsNote) {
  const std::uint16_t port = start_daemon_on(free_port());
  const std::size_t cmd = listen({"--prompt", "What next?"});
  const std::string id = pending(port);
  ASSERT_FALSE(id.empty()) << err(cmd);
  call(port, "POST", "/listen/" + id + "/started");
  const std::string audio = slurp(speech());
  auto filed = parsed(upload(port, id, audio));
  ASSERT_TRUE(filed.is_object());
  ASSERT_EQ(filed.as_object().at("ok"), qm::json::Value(true)) << qm::json::to_text(filed);
  const std::string note = text_of(filed, "file_path");
  // The daemon goes away while the answer is being transcribed and comes
  // back on its port: the request is gone with it, so the command says it
  // lost it; the recording and its note are still there, once each.
  kill_daemon(0);
  std::vector<fs::path> media;
  for (auto& e : fs::directory_iterator(vault() / "Media")) media.push_back(e.path());
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].extension(), ".wav");
  EXPECT_NE(slurp(note).find("voice_source: app_recorded"), std::string::npos) << slurp(note);
  start_daemon_on(port);
  EXPECT_EQ(wait_exit(started_[cmd], 90s), 2) << err(cmd);
  EXPECT_EQ(out(cmd),
            "Lost Tallyfern while waiting for the answer: it no longer knows this request (no such request); it may "
            "have restarted\n");
  EXPECT_EQ(slurp(media[0]), audio);
  // No note is left waiting: the restarted daemon transcribes it.
  EXPECT_TRUE(eventually([&] { return slurp(note).find("audio_status: done") != std::string::npos; }, 120s))
      << slurp(note) << err(1);
  std::size_t notes = 0;
  for (auto& e : fs::recursive_directory_iterator(vault() / "Registry"))
    if (e.path().extension() == ".md" && e.path().filename().string().starts_with("memo-")) ++notes;
  EXPECT_EQ(notes, 1u);
}

}  // namespace
