#include "core-lib/workers/whisper_processor.h"

#include <fstream>
#include <sstream>

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core-lib/runtime/async.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/workers/held_transcripts.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace asio = boost::asio;

void put_whisper_file(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
std::string slurp_text(const std::filesystem::path& p) {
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
    return job_of("voice_source: app_recorded\nsource_file: " + audio.string() + "\n" + extra);
  }
  // The job of a pending note with these front-matter lines.
  WhisperJob job_of(const std::string& lines) {
    put_whisper_file(audio, "RIFF");
    put_whisper_file(note,
                     "---\nstatus: pending\naudio_status: pending\n" + lines + "---\n\n_Pending transcription..._\n");
    WhisperJob j;
    j.note = note;
    j.note_text = note.string();
    j.frontmatter = *models::read_asset_note(slurp_text(note));
    j.language = "auto";
    j.fence = services::VaultFence({dir.path()});
    j.sources = services::VaultFence({dir.path()});
    return j;
  }
  Result<AssetStatusUpdate> run(WhisperJob j, const SpeechEngine& e, bool auto_delete) {
    return asio::co_spawn(rt.executor(), transcribe_asset(std::move(j), e, nullptr, std::nullopt, auto_delete),
                          asio::use_future)
        .get();
  }
  std::string slurp_note() { return slurp_text(note); }
};

TEST(WhisperProcessor, TranscribesAVoiceMemoAndDeletesOnlyWholeRecordings) {
  Fixture f;
  auto done = f.run(f.job(), engine_answering(EngineAnswer{"Hello there.", 2.0, "en"}), true);
  ASSERT_TRUE(done) << done.error().message();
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

// The words heard in a recording that answers the first question are the
// person's answer: the card holds them, with the person's receipt.
TEST(WhisperProcessor, TheWordsHeardForTheFirstQuestionAreThePersonsAnswer) {
  Fixture f;
  f.note = f.dir.path() / "Registry" / "me" / "voice" / "memo.md";
  f.audio = f.dir.path() / "Registry" / "me" / "voice" / "memo.wav";
  const std::filesystem::path card = f.dir.path() / "Registry" / "me" / "questions" / "setup-business.md";
  put_whisper_file(card,
                   "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\n"
                   "asked_at: 2027-01-02T10:00:00Z\nanswer_clip: \"me/voice/memo.md\"\n---\n\n## Question\n\nWhere?\n");
  WhisperJob job = f.job();
  job.registry = f.dir.path() / "Registry";
  ASSERT_TRUE(f.run(std::move(job), engine_answering(EngineAnswer{"Hello there.", 2.0, "en"}), false));
  const std::string text = slurp_text(card);
  EXPECT_TRUE(text.ends_with("## Answer\n\nHello there.\n")) << text;
  EXPECT_EQ(services::setup_answer_not_the_persons(f.dir.path(), text), std::nullopt);
  EXPECT_EQ(services::answer_receipt_for(f.dir.path(), "setup-business")->via, "recording");
}

TEST(WhisperProcessor, FailuresAndStalls) {
  Fixture f;
  auto stalled =
      f.run(f.job(), engine_answering(std::unexpected(EngineError{EngineError::Kind::stalled, "no \"words\""})), false);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message(), R"(Stalled("no \"words\""))");
  std::string text = f.slurp_note();
  EXPECT_NE(text.find("audio_status: pending"), std::string::npos) << text;
  EXPECT_EQ(text.find("lock:"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(f.audio));

  auto failed =
      f.run(f.job(), engine_answering(std::unexpected(EngineError{EngineError::Kind::failed, "engine died"})), true);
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
  EXPECT_EQ(preempted.error().message(), "Preempted");
  EXPECT_EQ(f.slurp_note().find("lock:"), std::string::npos);

  // Cancelled by the person while the engine ran: their note stands.
  const std::string cancelled =
      "---\nstatus: processing\naudio_status: cancelled\ntranscription_error: Cancelled by "
      "user\n---\n\n_Pending transcription..._\n";
  SpeechEngine engine = engine_answering(std::unexpected(EngineError{EngineError::Kind::preempted, {}}));
  auto inner = engine.transcribe;
  engine.transcribe =
      [&f, inner, cancelled](
          std::filesystem::path a, std::optional<std::string> l, bool t,
          std::function<void(const PartialProgress&)> p) -> asio::awaitable<std::expected<EngineAnswer, EngineError>> {
    put_whisper_file(f.note, cancelled);
    co_return co_await inner(std::move(a), std::move(l), t, std::move(p));
  };
  auto stopped = f.run(f.job(), engine, false);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "Cancelled");
  // (the partial text that came in before the stop stays with it)
  const std::string text = f.slurp_note();
  EXPECT_TRUE(text.starts_with("---\nstatus: processing\naudio_status: cancelled\n")) << text;
  EXPECT_NE(text.find("transcription_error: Cancelled by user\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("lock:"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(f.audio));
}

// A note whose recording cannot be reached is failed with the reason of its
// road, and the engine is never asked.
TEST(WhisperProcessor, ANoteWithoutItsRecordingFailsWithItsRoadsReason) {
  struct Case {
    std::string_view meta;
    bool is_video;
    std::string lines;
    std::string_view reason;
  };
  const Case cases[] = {
      {"a voice memo naming no recording", false, "voice_source: app_recorded\n", "Voice memo missing source_file"},
      {"a video of the photo library", true, "photo_uuid: ABC-1\n", "Failed to export video audio"},
      {"a video naming neither", true, "", "Video missing both photo_uuid and source_file"},
  };
  for (const Case& c : cases) {
    Fixture f;
    WhisperJob job = f.job_of(c.lines);
    job.is_video = c.is_video;
    SpeechEngine engine = engine_answering(EngineAnswer{"never heard", 1.0, {}});
    bool asked = false;
    engine.transcribe =
        [&asked](
            std::filesystem::path, std::optional<std::string>, bool,
            std::function<void(const PartialProgress&)>) -> asio::awaitable<std::expected<EngineAnswer, EngineError>> {
      asked = true;
      co_return EngineAnswer{"never heard", 1.0, {}};
    };
    auto done = f.run(job, engine, false);
    ASSERT_TRUE(done) << c.meta << ": " << done.error().message();  // recorded in the note
    EXPECT_EQ(done->status, "failed") << c.meta;
    EXPECT_FALSE(asked) << c.meta;
    const std::string text = f.slurp_note();
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.meta << "\n" << text;
    EXPECT_EQ(text.find("lock:"), std::string::npos) << c.meta << "\n" << text;
  }
}

// A pending note that is a link to a file outside the vault is never
// written, nor the recording it names deleted.
TEST(WhisperProcessor, ANoteLeadingOutsideTheVaultIsNeverWritten) {
  Fixture f;
  WhisperJob job = f.job();
  const std::filesystem::path outside = f.dir / "outside" / "memo.md";
  put_whisper_file(outside, f.slurp_note());
  const std::string before = slurp_text(outside);
  std::filesystem::remove(f.note);
  std::filesystem::create_symlink(outside, f.note);
  job.fence = services::VaultFence({f.dir / "voice"});  // the vault is the voice folder alone
  auto refused = f.run(job, engine_answering(EngineAnswer{"Hello there.", 2.0, "en"}), true);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("outside the vault"), std::string::npos) << refused.error().message();
  EXPECT_EQ(slurp_text(outside), before);
  EXPECT_TRUE(std::filesystem::is_symlink(f.note));
}

// A note names its recording in plain text: one that lies outside the
// vault, however it is named, is refused before the engine is handed
// anything, and nothing of it reaches the note; a link that stays inside
// still works.
TEST(WhisperProcessor, ARecordingOutsideTheVaultIsNeverHeard) {
  namespace fs = std::filesystem;
  enum class Named { absolute, climbing, media_link };
  struct Case {
    std::string_view meta;
    Named named;
    bool is_video;
    bool heard;  // the link leads inside the vault
  };
  const Case cases[] = {
      {"an absolute path outside", Named::absolute, false, false},
      {"a relative path climbing out", Named::climbing, false, false},
      {"a Media link leading out", Named::media_link, false, false},
      {"a video outside", Named::absolute, true, false},
      {"a Media link inside the vault", Named::media_link, false, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    qm::testing::TempDir elsewhere;
    const fs::path secret = elsewhere.path() / "memo.wav";
    put_whisper_file(secret, "RIFF private");
    const fs::path link = f.dir / "Media" / "memo.wav";
    std::string lines;
    switch (c.named) {
      case Named::absolute:
        lines = (c.is_video ? "" : "voice_source: app_recorded\n") + ("source_file: " + secret.string() + "\n");
        break;
      case Named::climbing:
        lines = "source_file: " + secret.lexically_relative(f.note.parent_path()).string() + "\n";
        break;
      case Named::media_link:
        fs::create_directories(link.parent_path());
        fs::create_symlink(c.heard ? f.audio : secret, link);
        lines = "voice_source: media_folder\nsource_file: " + link.string() + "\n";
        break;
    }
    WhisperJob job = f.job_of(lines);
    job.is_video = c.is_video;
    std::vector<fs::path> handed;  // every file the engine was given
    SpeechEngine engine = engine_answering(EngineAnswer{"Hello there.", 2.0, "en"});
    auto inner = engine.transcribe;
    engine.transcribe = [&handed, inner](fs::path a, std::optional<std::string> l, bool t,
                                         std::function<void(const PartialProgress&)> p)
        -> asio::awaitable<std::expected<EngineAnswer, EngineError>> {
      handed.push_back(a);
      co_return co_await inner(std::move(a), std::move(l), t, std::move(p));
    };
    engine.probe_duration = [&handed](const fs::path& a) {
      handed.push_back(a);
      return Result<double>(2.0);
    };
    engine.file_hash = [&handed](const fs::path& a) {
      handed.push_back(a);
      return Result<std::string>("0123456789abcdef");
    };
    engine.convert_audio = [&handed](const fs::path& in, const fs::path&,
                                     std::chrono::seconds) -> std::expected<void, ConvertFailure> {
      handed.push_back(in);
      return std::unexpected(ConvertFailure{false, "not a video"});
    };
    auto done = f.run(job, engine, false);
    ASSERT_TRUE(done) << c.meta << ": " << done.error().message();  // recorded in the note
    const std::string text = f.slurp_note();
    if (c.heard) {
      EXPECT_EQ(done->audio_status, "done") << c.meta << "\n" << text;
      EXPECT_NE(text.find("## Transcription\n\nHello there."), std::string::npos) << c.meta << "\n" << text;
      for (const fs::path& a : handed) EXPECT_EQ(a, fs::canonical(f.audio)) << c.meta;
      continue;
    }
    EXPECT_TRUE(handed.empty()) << c.meta << ": the engine was handed " << handed.front();
    EXPECT_EQ(done->status, "failed") << c.meta;
    EXPECT_NE(text.find("outside the vault"), std::string::npos) << c.meta << "\n" << text;
    for (std::string_view leaked : {"Hello", "duration_secs", "source_file_xxhash"})
      EXPECT_EQ(text.find(leaked), std::string::npos) << c.meta << ": " << leaked << "\n" << text;
    EXPECT_EQ(text.find("lock:"), std::string::npos) << c.meta << "\n" << text;
  }
}

// A note that cannot take its outcome (a full disk) keeps it: the job is
// put back, and the next job of the note writes the held transcript without
// hearing the recording again.
TEST(WhisperProcessor, AnUnwrittenTranscriptIsHeldAndWrittenByTheNextJob) {
  Fixture f;
  qm::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (f.dir / "data").string());
  std::optional<qm::testing::FileSizeLimit> full_disk;
  SpeechEngine engine = engine_answering(EngineAnswer{"Hello there.", 2.0, "en"});
  auto inner = engine.transcribe;
  engine.transcribe =
      [&full_disk, inner](
          std::filesystem::path a, std::optional<std::string> l, bool t,
          std::function<void(const PartialProgress&)> p) -> asio::awaitable<std::expected<EngineAnswer, EngineError>> {
    full_disk.emplace(16);  // the disk fills up while the engine runs
    co_return co_await inner(std::move(a), std::move(l), t, std::move(p));
  };
  auto first = f.run(f.job(), engine, true);
  full_disk.reset();
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().message().starts_with("Stalled(")) << first.error().message();
  EXPECT_TRUE(held_transcripts().find(f.note));
  EXPECT_EQ(f.slurp_note().find("Hello there."), std::string::npos);

  // Space is back: the next job writes what was heard.
  WhisperJob again = f.job();
  SpeechEngine deaf = engine_answering(std::unexpected(EngineError{EngineError::Kind::failed, "not asked again"}));
  auto second = f.run(again, deaf, false);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->audio_status, "done");
  EXPECT_EQ(second->partial_text, "Hello there.");
  const std::string text = f.slurp_note();
  EXPECT_NE(text.find("## Transcription\n\nHello there."), std::string::npos) << text;
  EXPECT_EQ(text.find("lock:"), std::string::npos) << text;
  EXPECT_FALSE(held_transcripts().find(f.note));
}

}  // namespace
}  // namespace qm::workers
