#include "daemon-program/cli/daemon_transcribe.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <thread>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/bounded_read.h"
#include "base/testing/log_capture.h"
#include "core-lib/workers/asset_status.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/asset_progress.h"
#include "core/models/config_record.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = ImportProgress::Outcome;

// ---- The event stream, as bytes arrive ----

TEST(SseMessages, MessagesAreWholeOnlyOnceTheirBlankLineHasArrived) {
  SseMessages m;
  m.append(": ping\n\nevent: x\ndata: {\"a\":");
  EXPECT_EQ(m.next(), "");  // the ping: a message without data
  EXPECT_EQ(m.next(), std::nullopt);
  m.append("1}\r\n\r\n");
  EXPECT_EQ(m.next(), std::nullopt);  // "\r\n\r\n" is not "\n\n"
  m.append("\n\ndata:  {\"b\":\ndata:2}\nid: 7\n\ndata:\n\n");
  EXPECT_EQ(m.next(), "{\"a\":1}");  // the "\r" ending a line is dropped
  EXPECT_EQ(m.next(), "{\"b\":2}");  // two data lines joined, leading blanks gone
  EXPECT_EQ(m.next(), "");
  EXPECT_EQ(m.next(), std::nullopt);
}

std::string status_event(const std::string& payload) {
  return "{\"event\":\"asset-status-updated\",\"payload\":" + payload + "}";
}

TEST(ImportProgress, PrintsWholePointMovesAndStepsOfItsOwnAssetOnly) {
  ImportProgress p("/v/a.md");
  std::string out;
  const std::string ignored[] = {
      "not json",
      "{\"event\":\"registry-updated\",\"payload\":{\"file_path\":\"/v/a.md\",\"audio_status\":\"done\"}}",
      status_event("{\"file_path\":\"/v/other.md\",\"audio_status\":\"done\",\"progress_percent\":50}"),
      status_event("{\"file_path\":\"/v/a.md\",\"progress_percent\":\"ten\",\"audio_status\":\"done\"}"),
      status_event("{\"file_path\":\"/v/a.md/\",\"audio_status\":\"done\"}"),
      "{\"event\":\"asset-status-updated\"}",
  };
  for (const auto& data : ignored) EXPECT_EQ(p.take(data, out), Outcome::running) << data;
  EXPECT_EQ(out, "");

  for (const char* percent : {"10.0", "10.6", "11.0", "7"})
    p.take(status_event(std::string("{\"file_path\":\"/v/a.md\",\"status\":\"processing\",\"progress_percent\":") +
                        percent + "}"),
           out);
  EXPECT_EQ(out, "\r  transcribing\u2026  10%\r  transcribing\u2026  11%\r  transcribing\u2026   7%");
  out.clear();
  p.take(status_event("{\"file_path\":\"/v/a.md\",\"detail\":\"loading_speech_model\",\"item_type\":\"voice_memo\"}"),
         out);
  // With a figure, the step is not shown.
  p.take(status_event("{\"file_path\":\"/v/a.md\",\"detail\":\"x_y\",\"progress_percent\":50}"), out);
  // A step line never lands on the open progress line.
  EXPECT_EQ(out, "\n  loading speech model\n\r  transcribing\u2026  50%");
  EXPECT_EQ(p.close_line(), "\n");
  EXPECT_EQ(p.close_line(), "");
  // The array form reads too; the end is the audio status.
  EXPECT_EQ(p.take(status_event("[\"/v/a.md\",\"done\",\"processing\"]"), out), Outcome::running);
  EXPECT_EQ(p.take(status_event("[\"/v/a.md\",null,\"failed\"]"), out), Outcome::failed);
  EXPECT_EQ(p.take(status_event("{\"file_path\":\"/v/a.md\",\"audio_status\":\"done\",\"visual_status\":null}"), out),
            Outcome::done);
  EXPECT_EQ(p.take(status_event("{\"file_path\":\"/v/a.md\",\"audio_status\":\"not_applicable\"}"), out),
            Outcome::not_applicable);
  EXPECT_EQ(p.take(status_event("{\"file_path\":\"/v/a.md\",\"audio_status\":\"cancelled\"}"), out),
            Outcome::cancelled);
}

TEST(ImportProgress, ASkipThatWaitsOnSomethingElseSetsTheAssetAside) {
  auto completed = [](std::string_view path, std::string_view outcome, std::string_view reason) {
    return fmt::format(
        "{{\"event\":\"gpu-scheduler-completed\",\"payload\":{{\"work_type\":\"whisper\","
        "\"asset_path\":\"{}\",\"wall_ms\":3,\"outcome\":\"{}\",\"reason\":\"{}\"}}}}",
        path, outcome, reason);
  };
  ImportProgress p("/v/a.md");
  std::string out;
  // Taken up again by the daemon on its own, or about another asset.
  EXPECT_EQ(p.take(completed("/v/a.md", "skipped", "Preempted"), out), Outcome::running);
  EXPECT_EQ(p.take(completed("/v/a.md", "skipped", "Stalled(\\\"x\\\")"), out), Outcome::running);
  EXPECT_EQ(p.take(completed("/v/b.md", "skipped", "whisper model not downloaded yet"), out), Outcome::running);
  EXPECT_EQ(p.take(completed("/v/a.md", "success", ""), out), Outcome::running);
  EXPECT_EQ(p.take(completed("/v/a.md", "skipped", "whisper model not downloaded yet"), out), Outcome::set_aside);
  EXPECT_EQ(p.set_aside_reason(), "whisper model not downloaded yet");
  EXPECT_EQ(out, "");
}

TEST(AssetProgressRecord, ReadsObjectsAndArrays) {
  auto extra = codec::read_from_value<models::AssetProgress>(
      *codec::read_from_text<json::Value>("{\"file_path\":\"a\",\"item_type\":\"voice_memo\",\"progress_percent\":3}"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra, (models::AssetProgress{.file_path = "a", .progress_percent = 3.0}));
  auto one = codec::read_from_value<models::AssetProgress>(*codec::read_from_text<json::Value>("[\"a\"]"));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, models::AssetProgress{.file_path = "a"});
  EXPECT_FALSE(codec::read_from_value<models::AssetProgress>(
      *codec::read_from_text<json::Value>("[\"a\",null,null,null,null,null,null,null]")));
  EXPECT_FALSE(
      codec::read_from_value<models::AssetProgress>(*codec::read_from_text<json::Value>("{\"status\":\"x\"}")));
}

TEST(DaemonClientRecord, BaseUrlOfThePort) {
  const DaemonClient c = daemon_http_client(21442, true);
  EXPECT_EQ(c.base_url, "http://127.0.0.1:21442");
  EXPECT_TRUE(c.spawned);
  EXPECT_FALSE(c.opened_app);
  EXPECT_EQ(c.client.options().connect_timeout, std::chrono::milliseconds(10'000));
  EXPECT_FALSE(c.client.options().timeout);
}

// ---- The whole route against the daemon's real server ----

// A WAV file of `samples` silent 16 kHz mono samples: audio the converter decodes.
void write_wav(const fs::path& path, std::uint32_t samples) {
  auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto u16 = [](std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  std::string w = "RIFF";
  u32(w, 36 + samples * 2);
  w += "WAVEfmt ";
  u32(w, 16);
  u16(w, 1);
  u16(w, 1);
  u32(w, 16000);
  u32(w, 32000);
  u16(w, 2);
  u16(w, 16);
  w += "data";
  u32(w, samples * 2);
  w.append(samples * 2, '\0');
  std::ofstream(path, std::ios::binary) << w;
}

// A vault with its daemon's state and HTTP server in this process. In place
// of the GPU worker, `transcriber` takes what the import queues and reports
// on the bus as the transcription processor does, writing the note first.
class DaemonRoute : public ::testing::Test {
 protected:
  DaemonRoute() {
    env_.set("HOME", (dir_.path() / "home").string());
    env_.set("QM_CONFIG_DIR", (vault_ / ".tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    fs::create_directories(vault_ / ".tallyfern");
    models::AppConfig config;
    config.quillmoor_path = vault_.string();
    std::ofstream(vault_ / ".tallyfern/config.json") << codec::to_json_text(config);
    config::invalidate_config_cache();
    state_ = daemon::new_daemon_state();
    auto index = index::open_registry_index_at(vault_ / "Registry", dir_.path() / "cache/registry_index.sqlite");
    EXPECT_TRUE(index) << index.error().display();
    *state_->registry_index->blocking_write() = *index;
    *state_->gpu_scheduler.blocking_write() = gpu_;
    source_ = std::make_unique<FollowingSource>(state_);
    auto started = daemon::start_http_server(io_, daemon::HandlerContext{*source_, state_}, 0);
    EXPECT_TRUE(started) << started.error().display();
    server_ = std::move(started->server);
    settings_.finder.default_port = started->port;
    settings_.finder.program = dir_.path() / "no-such-program";  // never start another
    settings_.fetch_pause = 10ms;
    settings_.quiet_check = 200ms;
    base_url_ = "http://127.0.0.1:" + std::to_string(started->port);
    io_thread_ = std::thread([this] { io_.run(); });
    input_ = dir_.path() / "memo.wav";
    write_wav(input_, 1600);
  }
  ~DaemonRoute() override {
    stop_.store(true);
    if (transcriber_.joinable()) transcriber_.join();
    server_->stop();
    guard_.reset();
    io_.stop();
    io_thread_.join();
    config::invalidate_config_cache();
  }

  // How the stand-in transcription ends.
  enum class End {
    done,         // transcript written, final event
    failed,       // failure written, final event
    no_speech,    // done without words, final event
    unannounced,  // transcript written, the final event never comes
    set_aside,    // skipped as the dispatch does for a model it cannot have; stays pending
    lost,         // the daemon goes away mid-way
  };

  // Takes the next queued item and plays the transcription's events.
  void transcribe_next(std::string transcript, End end = End::done) {
    source_->forget();
    transcriber_ = std::thread([this, transcript, end] {
      std::optional<workers::GpuWorkItem> item;
      while (!stop_.load() && !(item = gpu_->next())) std::this_thread::sleep_for(1ms);
      if (!item) return;
      const std::string note = item->asset_path.string();
      auto emit = [&](workers::AssetStatusUpdate u) {
        u.file_path = note;
        u.item_type = "voice_memo";
        workers::publish_asset_status(*state_->event_emitter, u);
      };
      if (end == End::set_aside) {
        json::Object payload;
        payload["work_type"] = "whisper";
        payload["asset_path"] = note;
        payload["wall_ms"] = 3;
        payload["outcome"] = "skipped";
        payload["reason"] = "whisper model not downloaded yet";
        state_->event_emitter->emit("gpu-scheduler-completed", json::Value(std::move(payload)));
        gpu_->finish();
        return;
      }
      emit({.status = "processing", .audio_status = "processing", .detail = "loading_model"});
      for (double p : {10.0, 10.6, 11.0})
        emit({.status = "processing", .audio_status = "processing", .progress_percent = p});
      if (end == End::lost) {
        // Gone only once the command has the import's reply: a daemon that
        // goes away before that has lost the import, not the transcription.
        while (!stop_.load() && !source_->following.load()) std::this_thread::sleep_for(1ms);
        server_->stop();
        return;
      }
      const bool fail = end == End::failed;
      auto text = *base::read_bounded(note, base::FileKind::note);
      auto fm = *models::parse_asset_frontmatter(text);
      fm.audio_status = fail ? models::AudioStatus::failed : models::AudioStatus::done;
      if (fail)
        fm.transcription_error = transcript;
      else if (end != End::no_speech)
        fm.transcription = transcript;
      EXPECT_TRUE(services::update_asset_frontmatter(note, text, fm));
      if (end != End::unannounced) emit({.status = fail ? "failed" : "done", .audio_status = fail ? "failed" : "done"});
      gpu_->finish();
    });
  }

  std::vector<fs::path> notes() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(vault_ / "Registry", ec), e; !ec && it != e; it.increment(ec))
      if (it->path().extension() == ".md") found.push_back(it->path());
    return found;
  }

  struct Run {
    Result<void> result;
    std::string out;
    std::string err;
  };
  Run run(const fs::path& input, const std::optional<fs::path>& output = std::nullopt, std::string language = "auto") {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Run r{transcribe_via_daemon(input, output, language, settings_), "", ""};
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    if (transcriber_.joinable()) transcriber_.join();
    return r;
  }
  std::string head(const fs::path& input) const {
    return "Transcribing: " + input.string() + "\nUsing the running daemon (" + base_url_ + ").\n";
  }

  testing::LogCapture logs_;  // log lines kept off the captured standard error
  testing::TempDir dir_;
  testing::ScopedEnv env_;
  fs::path vault_ = dir_.path() / "vault";
  std::shared_ptr<daemon::DaemonState> state_;
  std::shared_ptr<workers::GpuScheduler> gpu_ = std::make_shared<workers::GpuScheduler>();
  // Tells when a run follows its asset: it opens the event stream before
  // its import and looks at the daemon's status again only from the stream,
  // once it has the import's reply and has read the note.
  struct FollowingSource : daemon::StateStatusSource {
    using StateStatusSource::StateStatusSource;
    std::shared_ptr<http::EventStream> subscribe_events() override {
      subscribed.store(true);
      return StateStatusSource::subscribe_events();
    }
    bool setup_held() override {
      if (subscribed.load()) following.store(true);
      return StateStatusSource::setup_held();
    }
    // Before a run starts: what an earlier run did no longer counts.
    void forget() {
      subscribed.store(false);
      following.store(false);
    }
    std::atomic<bool> subscribed{false};
    std::atomic<bool> following{false};
  };
  std::unique_ptr<FollowingSource> source_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::thread io_thread_;
  std::thread transcriber_;
  std::atomic<bool> stop_{false};
  DaemonRouteSettings settings_;
  std::string base_url_;
  fs::path input_;
};

TEST_F(DaemonRoute, ImportsFollowsTheStreamAndPrintsTheTranscriptThenAnswersAlreadyImported) {
  // The transcription ends as soon as the item is queued: before the import's
  // reply is read.
  transcribe_next("hello from the library");
  const Run first = run(input_, std::nullopt, "en");
  ASSERT_TRUE(first.result) << first.result.error().display() << first.err;
  EXPECT_EQ(first.out, "hello from the library\n");
  EXPECT_EQ(first.err, head(input_) +
                           "Imported into the library; transcribing\u2026\n  loading model\n"
                           "\r  transcribing\u2026  10%\r  transcribing\u2026  11%\n");

  const std::vector<fs::path> found = notes();
  ASSERT_EQ(found.size(), 1u);
  auto fm = models::extract_transcription_text(*base::read_bounded(found[0], base::FileKind::note));
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->transcription, "hello from the library");
  EXPECT_EQ(fm->language_override, "en");  // the language asked for goes with the import

  // Again, into a file: the note's transcript, no stream, and advice that
  // names a command this program has.
  const fs::path saved = dir_.path() / "out.txt";
  const Run second = run(input_, saved);
  ASSERT_TRUE(second.result) << second.result.error().display();
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, head(input_) + "Already imported: " + found[0].string() +
                            "\nTo transcribe it again: quillmoor_daemon force-retranscribe " + input_.string() +
                            "\nSaved transcript to: " + saved.string() + "\n");
  EXPECT_EQ(*base::read_bounded(saved, base::FileKind::data), "hello from the library\n");

  // A folder that cannot be written: the transcript stays in the library.
  const Run third = run(input_, dir_.path() / "missing/out.txt");
  ASSERT_FALSE(third.result);
  EXPECT_EQ(third.result.error().message(), "Failed to write output file");
}

TEST_F(DaemonRoute, ForceRetranscribeRedoesTheRecordingNamedByItsFileOrItsNote) {
  transcribe_next("first words");
  ASSERT_TRUE(run(input_).result);
  const std::vector<fs::path> found = notes();
  ASSERT_EQ(found.size(), 1u);

  auto again = [&](const fs::path& named, std::string transcript) {
    transcribe_next(std::move(transcript));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Run r{force_retranscribe(named, std::nullopt, settings_), "", ""};
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    if (transcriber_.joinable()) transcriber_.join();
    return r;
  };
  const Run by_file = again(input_, "second words");
  ASSERT_TRUE(by_file.result) << by_file.result.error().display() << by_file.err;
  EXPECT_EQ(by_file.out, "second words\n");
  EXPECT_NE(by_file.err.find("Queued again: " + found[0].string()), std::string::npos) << by_file.err;
  const Run by_note = again(found[0], "third words");
  ASSERT_TRUE(by_note.result) << by_note.result.error().display() << by_note.err;
  EXPECT_EQ(by_note.out, "third words\n");
  EXPECT_EQ(notes().size(), 1u);
}

TEST_F(DaemonRoute, InputThatIsNotAudioIsRefusedBeforeAnythingIsImported) {
  const fs::path junk = dir_.path() / "notes.m4a";
  std::ofstream(junk) << "this is a text file with an audio name\n";
  const fs::path empty = dir_.path() / "empty.wav";
  std::ofstream{empty}.close();
  const struct {
    fs::path input;
    std::string error;
  } cases[] = {
      {dir_.path() / "no-such.wav", "Input file not found: " + (dir_.path() / "no-such.wav").string()},
      {junk, "Cannot transcribe " + junk.string() + ": the file is not audio that can be decoded"},
      {empty, "Cannot transcribe " + empty.string() + ": the file is empty"},
      {dir_.path(),
       "Cannot transcribe " + dir_.path().string() + ": it is a folder; name an audio or video file in it"},
  };
  for (const auto& c : cases) {
    const Run r = run(c.input);
    ASSERT_FALSE(r.result) << c.input;
    EXPECT_EQ(r.result.error().display(), c.error);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(notes().empty());
  EXPECT_FALSE(fs::exists(vault_ / "Media"));  // nothing left behind
}

TEST_F(DaemonRoute, EachVerdictOfTheDaemonEndsTheRun) {
  // Failed: the reason, and how to try again.
  transcribe_next("the engine broke", End::failed);
  Run failed = run(input_);
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error().display(), "Transcription failed: the engine broke");
  EXPECT_TRUE(failed.err.ends_with("  11%\nTo transcribe it again: quillmoor_daemon force-retranscribe " +
                                   input_.string() + "\n"))
      << failed.err;
  // Asked again: the same verdict from the library, at once.
  Run again = run(input_);
  ASSERT_FALSE(again.result);
  EXPECT_EQ(again.result.error().display(), "Transcription failed: the engine broke");

  // Nothing heard.
  const fs::path silence = dir_.path() / "silence.wav";
  write_wav(silence, 3200);
  transcribe_next("", End::no_speech);
  Run quiet = run(silence);
  ASSERT_FALSE(quiet.result);
  EXPECT_EQ(quiet.result.error().display(), "No speech was found in " + silence.string());

  // The final event is missed: the note on disk settles it.
  const fs::path missed = dir_.path() / "missed.wav";
  write_wav(missed, 4800);
  transcribe_next("found on disk", End::unannounced);
  Run disk = run(missed);
  ASSERT_TRUE(disk.result) << disk.result.error().display();
  EXPECT_EQ(disk.out, "found on disk\n");
}

TEST_F(DaemonRoute, ASetAsideAssetEndsTheRunAndARerunFollowsItToTheEnd) {
  transcribe_next("", End::set_aside);
  Run aside = run(input_);
  ASSERT_FALSE(aside.result);
  EXPECT_TRUE(aside.result.error().display().starts_with("The daemon set " + input_.string() +
                                                         " aside: whisper model not downloaded yet."))
      << aside.result.error().display();

  // Still pending in the library: a second run says so and waits for it.
  // The daemon takes it up again only once the run follows the asset, so
  // the note it read after the import's reply was still pending.
  const std::vector<fs::path> found = notes();
  ASSERT_EQ(found.size(), 1u);
  transcribe_next("in the end");
  std::thread queue_again([this, note = found[0]] {
    while (!stop_.load() && !source_->following.load()) std::this_thread::sleep_for(5ms);
    gpu_->enqueue(std::nullopt, "whisper-x", note, models::GpuWorkType::whisper);
  });
  Run rerun = run(input_);
  queue_again.join();
  ASSERT_TRUE(rerun.result) << rerun.result.error().display() << rerun.err;
  EXPECT_EQ(rerun.out, "in the end\n");
  EXPECT_NE(rerun.err.find("Already imported: " + found[0].string() + "; it is still being transcribed\u2026\n"),
            std::string::npos)
      << rerun.err;
}

TEST_F(DaemonRoute, ADaemonThatCannotTranscribeSaysSoAtOnce) {
  models::AppConfig config;
  config.quillmoor_path = vault_.string();
  config.features = models::AppFeatures{};  // transcription switched off
  std::ofstream(vault_ / ".tallyfern/config.json") << codec::to_json_text(config);
  config::invalidate_config_cache();
  Run off = run(input_);
  ASSERT_FALSE(off.result);
  EXPECT_TRUE(off.result.error().display().starts_with(
      "The daemon cannot transcribe now: transcription is switched off in the settings (\"transcribe_audio\" under "
      "\"features\" in "))
      << off.result.error().display();
  EXPECT_TRUE(notes().empty());
}

TEST_F(DaemonRoute, ADaemonThatGoesAwayMidTranscriptionIsALostConnection) {
  transcribe_next("", End::lost);
  Run lost = run(input_);
  ASSERT_FALSE(lost.result);
  const std::string text = lost.result.error().display();
  EXPECT_TRUE(text.starts_with("Lost connection to the daemon before transcription finished. The asset was imported ("))
      << text;
  EXPECT_TRUE(text.ends_with(".md); it will be picked up again on the next daemon run.")) << text;
}

}  // namespace
}  // namespace qm::cli
