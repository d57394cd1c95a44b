#include "core-lib/workers/transcription_outcome.h"

#include <fstream>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

using models::AssetStatus;
using models::AudioStatus;
using models::VisualStatus;

models::AssetFrontmatter claimed(std::optional<VisualStatus> visual) {
  models::AssetFrontmatter fm;
  fm.status = AssetStatus::processing;
  fm.audio_status = AudioStatus::processing;
  fm.visual_status = visual;
  fm.lock = "h:1:2";
  return fm;
}

TEST(TranscriptionOutcome, RecordsEachKind) {
  OutcomeFacts facts{"auto", false, 2.5, 100.0, std::nullopt, std::nullopt, "00ff", {}};
  {
    auto fm = claimed(VisualStatus::done);
    apply_transcription_outcome(fm, {OutcomeKind::timeout, "", {}, {}}, facts);
    EXPECT_EQ(fm.status, AssetStatus::failed);
    EXPECT_EQ(fm.audio_status, AudioStatus::failed);
    EXPECT_EQ(*fm.transcription_error, "Transcription stalled \u2014 no progress from sona for 10 minutes");
    EXPECT_FALSE(fm.lock);
  }
  {
    auto fm = claimed(VisualStatus::not_applicable);
    fm.transcription_error = "old";
    apply_transcription_outcome(fm, {OutcomeKind::not_applicable, "no audio", {}, {}}, facts);
    EXPECT_EQ(fm.status, AssetStatus::done);
    EXPECT_EQ(fm.audio_status, AudioStatus::not_applicable);
    EXPECT_FALSE(fm.transcription_error);
  }
  {
    auto fm = claimed(std::nullopt);  // a voice memo: no visual side, status stays processing
    fm.transcription = "partial from before";
    apply_transcription_outcome(fm, {OutcomeKind::transcript, "Hello.", 95.0, std::nullopt}, facts);
    EXPECT_EQ(fm.status, AssetStatus::processing);
    EXPECT_EQ(fm.audio_status, AudioStatus::done);
    EXPECT_FALSE(fm.transcription);
    EXPECT_FALSE(fm.transcription_language);  // "auto" is not recorded
    EXPECT_EQ(fm.duration_secs, 100.0);
    EXPECT_EQ(fm.source_file_xxhash, "00ff");
    EXPECT_FALSE(fm.transcription_partial);
    EXPECT_FALSE(fm.lock);
  }
  {
    auto fm = claimed(VisualStatus::done);
    OutcomeFacts warned = facts;
    warned.effective_language = "";
    warned.coverage_warning = "Covers 60 of 100 s.";
    warned.quality_issues = "Quality issues detected (full text preserved): repetition";
    apply_transcription_outcome(fm, {OutcomeKind::transcript, "Hi", 60.0, std::nullopt}, warned);
    EXPECT_EQ(fm.status, AssetStatus::done);
    EXPECT_EQ(*fm.transcription_error, "Covers 60 of 100 s. Quality issues detected (full text preserved): repetition");
    EXPECT_EQ(fm.transcription_partial, true);
    EXPECT_EQ(fm.transcription_coverage_secs, 60.0);
    EXPECT_EQ(fm.transcription_language, "");
  }
}

TEST(TranscriptionOutcome, WritesAndRefusesDeletionOfPartialTranscripts) {
  qm::testing::TempDir dir;
  const auto note = dir.path() / "voice" / "m.md";
  std::filesystem::create_directories(note.parent_path());
  std::ofstream(note) << "---\nstatus: processing\n---\n\n_Pending transcription..._\n";
  auto fm = claimed(std::nullopt);
  fm.audio_status = AudioStatus::done;
  auto ok = write_outcome_note(note, fm, false, "Hello.", std::nullopt);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->full);
  EXPECT_TRUE(ok->may_delete_source);
  fm.transcription_partial = true;
  EXPECT_FALSE(write_outcome_note(note, fm, false, "Hello.", std::nullopt)->may_delete_source);

  // A note whose folder is a file: neither write can succeed.
  std::ofstream(dir.path() / "blocker") << "x";
  auto failed = write_outcome_note(dir.path() / "blocker" / "n.md", fm, false, "Hello.", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("Body write failed: ")) << failed.error().message();
  EXPECT_NE(failed.error().message().find("; fallback frontmatter write also failed: "), std::string::npos);
}

TEST(TranscriptionOutcome, FinalUpdate) {
  auto fm = claimed(VisualStatus::not_applicable);
  fm.audio_status = AudioStatus::not_applicable;
  fm.status = AssetStatus::done;
  EXPECT_EQ(codec::to_json_text(final_status_update("/v/a.md", fm, true, std::nullopt)),
            R"({"file_path":"/v/a.md","status":"done","audio_status":"notapplicable","visual_status":)"
            R"("notapplicable","item_type":"video","detail":"completed","progress_percent":100.0})");
}

}  // namespace
}  // namespace qm::workers
