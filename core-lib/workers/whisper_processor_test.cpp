#include "core-lib/workers/whisper_processor.h"

#include <fstream>
#include <sstream>

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core-lib/runtime/async.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace asio = boost::asio;

void put(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stands in for the speech engine client: answers with `reply` after two segments.
SpeechEngine engine_answering(std::expected<EngineAnswer, EngineError> reply) {
  SpeechEngine e;
  e.is_running = []() -> asio::awaitable<bool> { co_return true; };
  e.transcribe = [reply](std::filesystem::path, std::optional<std::string>, bool,
                         std::function<void(const PartialProgress&)> progress)
      -> asio::awaitable<std::expected<EngineAnswer, EngineError>> {
    progress(PartialProgress{1.0, "Hello", "Hello", 1, 0});
    progress(PartialProgress{2.0, "there.", "Hello there.", 2, 0});
    co_return reply;
  };
  e.probe_duration = [](const std::filesystem::path&) { return Result<double>(2.0); };
  e.file_hash = [](const std::filesystem::path&) { return Result<std::string>("0123456789abcdef"); };
  return e;
}

struct Fixture {
  qm::testing::TempDir dir;
  std::filesystem::path note = dir.path() / "voice" / "memo.md";
  std::filesystem::path audio = dir.path() / "voice" / "memo.wav";
  runtime::Runtime rt{1};

  WhisperJob job(std::string extra = "") {
    put(audio, "RIFF");
    put(note, "---\nstatus: pending\naudio_status: pending\nvoice_source: app_recorded\nsource_file: " +
                  audio.string() + "\n" + extra + "---\n\n_Pending transcription..._\n");
    WhisperJob j;
    j.note = note;
    j.note_text = note.string();
    j.frontmatter = *models::read_asset_note(slurp(note));
    j.language = "auto";
    return j;
  }
  std::expected<AssetStatusUpdate, std::string> run(WhisperJob j, const SpeechEngine& e, bool auto_delete) {
    return asio::co_spawn(rt.executor(), transcribe_asset(std::move(j), e, nullptr, std::nullopt, auto_delete),
                          asio::use_future)
        .get();
  }
  std::string slurp_note() { return slurp(note); }
};

TEST(WhisperProcessor, TranscribesAVoiceMemoAndDeletesOnlyWholeRecordings) {
  Fixture f;
  auto done = f.run(f.job(), engine_answering(EngineAnswer{"Hello there.", 2.0, "en"}), true);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->detail, "completed");
  EXPECT_EQ(done->audio_status, "done");
  EXPECT_EQ(done->partial_text, "Hello there.");
  const std::string text = f.slurp_note();
  EXPECT_NE(text.find("## Transcription\n\nHello there."), std::string::npos) << text;
  EXPECT_EQ(text.find("lock:"), std::string::npos) << text;
  EXPECT_NE(text.find("source_file_xxhash: 0123456789abcdef"), std::string::npos) << text;
  EXPECT_NE(text.find("transcript_only: true"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(f.audio));

  // A transcript flagged partial keeps its recording.
  Fixture g;
  auto engine = engine_answering(EngineAnswer{"Hello there.", 2.0, "en"});
  engine.quality_warning = [](std::string_view) { return std::optional<std::string>("Quality issues detected"); };
  ASSERT_TRUE(g.run(g.job(), engine, true));
  EXPECT_TRUE(std::filesystem::exists(g.audio));
  EXPECT_NE(g.slurp_note().find("transcription_partial: true"), std::string::npos);
}

TEST(WhisperProcessor, FailuresAndStalls) {
  Fixture f;
  auto stalled = f.run(f.job(), engine_answering(std::unexpected(EngineError{EngineError::Kind::stalled, "no \"words\""})),
                       false);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), R"(Stalled("no \"words\""))");
  std::string text = f.slurp_note();
  EXPECT_NE(text.find("audio_status: pending"), std::string::npos) << text;
  EXPECT_EQ(text.find("lock:"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(f.audio));

  auto failed = f.run(f.job(), engine_answering(std::unexpected(EngineError{EngineError::Kind::failed, "engine died"})),
                      true);
  ASSERT_TRUE(failed);  // recorded in the note
  EXPECT_EQ(failed->status, "failed");
  text = f.slurp_note();
  EXPECT_NE(text.find("transcription_error: engine died"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(f.audio));

  std::filesystem::remove(f.audio);
  WhisperJob missing = f.job();
  std::filesystem::remove(f.audio);
  auto gone = f.run(missing, engine_answering(EngineAnswer{"x", 1.0, {}}), false);
  ASSERT_TRUE(gone);
  EXPECT_NE(f.slurp_note().find("Full Disk Access required"), std::string::npos);
}

TEST(WhisperProcessor, APreemptedJobKeepsACancelOfItsAsset) {
  Fixture f;
  // Preempted for other work: the note goes back to waiting, unlocked.
  auto preempted =
      f.run(f.job(), engine_answering(std::unexpected(EngineError{EngineError::Kind::preempted, {}})), false);
  ASSERT_FALSE(preempted);
  EXPECT_EQ(preempted.error(), "Preempted");
  EXPECT_EQ(f.slurp_note().find("lock:"), std::string::npos);

  // Cancelled by the person while the engine ran: their note stands.
  const std::string cancelled = "---\nstatus: processing\naudio_status: cancelled\ntranscription_error: Cancelled by "
                                "user\n---\n\n_Pending transcription..._\n";
  SpeechEngine engine = engine_answering(std::unexpected(EngineError{EngineError::Kind::preempted, {}}));
  auto inner = engine.transcribe;
  engine.transcribe = [&f, inner, cancelled](std::filesystem::path a, std::optional<std::string> l, bool t,
                                             std::function<void(const PartialProgress&)> p)
      -> asio::awaitable<std::expected<EngineAnswer, EngineError>> {
    put(f.note, cancelled);
    co_return co_await inner(std::move(a), std::move(l), t, std::move(p));
  };
  auto stopped = f.run(f.job(), engine, false);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Cancelled");
  // (the partial text that came in before the stop stays with it)
  const std::string text = f.slurp_note();
  EXPECT_TRUE(text.starts_with("---\nstatus: processing\naudio_status: cancelled\n")) << text;
  EXPECT_NE(text.find("transcription_error: Cancelled by user\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("lock:"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(f.audio));
}

}  // namespace
}  // namespace qm::workers
