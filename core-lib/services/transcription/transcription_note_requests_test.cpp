#include "core-lib/services/transcription/transcription_note_requests.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/writers.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using index::testing::TempIndex;
using testing::LogCapture;

constexpr std::string_view kBody = "\n# Memo\n\n## Transcription\n\nHello there.\n";

// A vault with an index; notes are written into its voice folder.
class NoteRequests : public ::testing::Test {
 protected:
  TempIndex store_;
  LogCapture log_;
  fs::path voice_ = store_.registry / "me/voice/2025/03/07";
  VaultFence fence_{{store_.dir.path()}};

  fs::path note(std::string_view name, std::string_view frontmatter) {
    auto p = store_.dir.write((voice_ / name).lexically_relative(store_.dir.path()).string(),
                              "---\n" + std::string(frontmatter) + "---\n" + std::string(kBody));
    auto row = index::upsert_registry_item(*store_.index, p);
    EXPECT_TRUE(row) << row.error().display();
    return p;
  }
  fs::path audio(std::string_view name) {
    return store_.dir.write((voice_ / name).lexically_relative(store_.dir.path()).string(), "RIFF");
  }
  static std::string read(const fs::path& p) { return qm::testing::TempDir::read(p); }
  // The workflow's own lines, as "LEVEL message".
  static std::vector<std::string> workflow_log(const LogCapture& log) {
    static constexpr const char* kNames[] = {"ERROR", "WARN", "INFO", "DEBUG"};
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.target == "quillmoor::services::transcription_workflow")
        out.push_back(std::string(kNames[static_cast<int>(l.level)]) + " " + l.message);
    return out;
  }
  std::string column(std::string_view column, const fs::path& p) {
    return store_.query_text("SELECT " + std::string(column) + " FROM registry_items WHERE file_path = '" + p.string() +
                             "'");
  }
  NoteRequestResult run(NoteRequest r, const fs::path& p) {
    auto done = run_note_request(r, p.string(), fence_, store_.index.get());
    return done;
  }
};

TEST_F(NoteRequests, AcceptDeletesTheRecordingAndMarksTheNote) {
  auto rec = audio("rec.m4a");
  auto n =
      note("a.md", "status: done\naudio_status: done\nsource_file: rec.m4a\ntranscription: Hello there.\nmine: kept\n");
  ASSERT_TRUE(run(NoteRequest::accept, n));
  EXPECT_FALSE(fs::exists(rec));
  EXPECT_EQ(read(n),
            "---\nstatus: done\naudio_status: done\nsource_file: rec.m4a\ntranscription: Hello there.\n"
            "transcription_accepted: true\ntranscript_only: true\nmine: kept\n---\n" +
                std::string(kBody));
  EXPECT_EQ(column("transcription_accepted", n), "1");
  EXPECT_EQ(column("transcript_only", n), "1");
  EXPECT_EQ(workflow_log(log_), (std::vector<std::string>{"INFO Deleted source audio: " + rec.string(),
                                                          "INFO Accepted transcription for " + n.string()}));

  // Again: the recording is gone, which is only a warning.
  ASSERT_TRUE(run(NoteRequest::accept, n));
  EXPECT_EQ(log_.at(log::Level::warn),
            std::vector<std::string>{"Source audio not found at " + rec.string() + ", marking as deleted anyway"});

  // A note that names no recording is only marked accepted.
  auto bare = note("b.md", "status: done\naudio_status: done\n");
  ASSERT_TRUE(run(NoteRequest::accept, bare));
  EXPECT_EQ(read(bare),
            "---\nstatus: done\naudio_status: done\ntranscription_accepted: true\n---\n" + std::string(kBody));
}

TEST_F(NoteRequests, DeleteSourceAudio) {
  auto rec = audio("rec.m4a");
  auto n = note("a.md", "status: done\nsource_file: rec.m4a\n");
  ASSERT_TRUE(run(NoteRequest::delete_source_audio, n));
  EXPECT_FALSE(fs::exists(rec));
  EXPECT_EQ(read(n), "---\nstatus: done\nsource_file: rec.m4a\ntranscript_only: true\n---\n" + std::string(kBody));
  EXPECT_EQ(log_.at(log::Level::info).back(), "Made transcript-only: " + n.string());

  // Transcript-only: refused, even with the recording back on disk.
  audio("rec.m4a");
  EXPECT_EQ(run(NoteRequest::delete_source_audio, n).error().text, "Source audio already deleted");
  EXPECT_TRUE(fs::exists(rec));

  // No recording named: made transcript-only all the same. A missing one warns.
  auto bare = note("b.md", "status: done\n");
  ASSERT_TRUE(run(NoteRequest::delete_source_audio, bare));
  EXPECT_EQ(read(bare), "---\nstatus: done\ntranscript_only: true\n---\n" + std::string(kBody));
  auto gone = note("c.md", "status: done\nsource_file: nowhere.m4a\n");
  ASSERT_TRUE(run(NoteRequest::delete_source_audio, gone));
  EXPECT_EQ(log_.at(log::Level::warn).back(), "Source audio not found at " + (voice_ / "nowhere.m4a").string());
}

TEST_F(NoteRequests, RecordingsThatCannotBeLocated) {
  auto rec = audio("memo.m4a");
  auto apple = note("apple.md", "status: done\nvoice_source: apple_voice_memos\nsource_file: memo.m4a\n");
  const std::string before = read(apple);
  for (NoteRequest r : {NoteRequest::accept, NoteRequest::delete_source_audio})
    EXPECT_EQ(run(r, apple).error().text, "Voice memos only available on macOS");
  EXPECT_EQ(read(apple), before);
  // Delete goes on without the recording.
  ASSERT_TRUE(run(NoteRequest::delete_note, apple));
  EXPECT_FALSE(fs::exists(apple));
  EXPECT_TRUE(fs::exists(rec));

  auto legacy = note("old.md", "status: done\nvoice_source: documents_folder\nsource_file: memo.m4a\n");
  EXPECT_EQ(run(NoteRequest::accept, legacy).error().text,
            legacy.string() +
                " is a pre-v0.6.0 voice file (voice_source: documents_folder); its source folder no "
                "longer exists, so its audio cannot be located");
  ASSERT_TRUE(run(NoteRequest::delete_note, legacy));
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_TRUE(fs::exists(rec));
}

TEST_F(NoteRequests, DeleteRemovesRecordingNoteAndRows) {
  auto rec = audio("rec.m4a");
  auto n = note("a.md", "status: done\nsource_file: rec.m4a\n");
  ASSERT_EQ(column("status", n), "done");
  ASSERT_TRUE(run(NoteRequest::delete_note, n));
  EXPECT_FALSE(fs::exists(rec));
  EXPECT_FALSE(fs::exists(n));
  EXPECT_EQ(column("status", n), "<none>");
  EXPECT_EQ(log_.at(log::Level::info).back(), "Deleted transcription + source: " + n.string());
  EXPECT_EQ(run(NoteRequest::delete_note, n).error().text, "Markdown file not found: " + n.string());

  // Transcript-only: the recording is not looked for. No index: still deleted.
  auto kept = audio("kept.m4a");
  auto t = note("t.md", "status: done\nsource_file: kept.m4a\ntranscript_only: true\n");
  ASSERT_TRUE(run_note_request(NoteRequest::delete_note, t.string(), fence_, nullptr));
  EXPECT_FALSE(fs::exists(t));
  EXPECT_TRUE(fs::exists(kept));
}

// One recording filed under two notes (as older builds could): deleting one
// note leaves the recording to the other; deleting the last takes it.
TEST_F(NoteRequests, DeleteLeavesARecordingAnotherNoteNames) {
  auto rec = audio("rec.m4a");
  auto first = note("a.md", "status: done\nsource_file: rec.m4a\n");
  auto second = note("b.md", "status: done\nsource_file: rec.m4a\n");
  // A third that gave its recording up, and one of another folder whose
  // same name is another recording: neither keeps this one.
  auto gave_up = note("c.md", "status: done\nsource_file: rec.m4a\ntranscript_only: true\n");
  ASSERT_TRUE(run(NoteRequest::delete_note, first));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(rec));
  EXPECT_EQ(workflow_log(log_).front(),
            "INFO Kept source audio " + rec.string() + ": " + second.string() + " names it too");
  auto elsewhere =
      store_.dir.write("Registry/me/voice/2025/03/08/d.md", "---\nstatus: done\nsource_file: rec.m4a\n---\n");
  ASSERT_TRUE(index::upsert_registry_item(*store_.index, elsewhere));
  ASSERT_TRUE(run(NoteRequest::delete_note, second));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(rec));
  EXPECT_TRUE(fs::exists(gave_up));
}

TEST_F(NoteRequests, AbortCancelsWhateverTheStatus) {
  auto n = note("a.md", "status: processing\naudio_status: processing\nlock: host:12:1700000000\n");
  ASSERT_TRUE(run(NoteRequest::abort, n));
  EXPECT_EQ(read(n), "---\nstatus: processing\naudio_status: cancelled\ntranscription_error: Cancelled by user\n---\n" +
                         std::string(kBody));
  EXPECT_EQ(column("audio_status", n), "cancelled");
  EXPECT_EQ(
      log_.at(log::Level::warn),
      (std::vector<std::string>{"[ABORT] Cancelling transcription for " + n.string() + " (audio_status was Processing)",
                                "[ABORT] Transcription cancelled and persisted for " + n.string()}));
  // Twice: the same note.
  const std::string once = read(n);
  ASSERT_TRUE(run(NoteRequest::abort, n));
  EXPECT_EQ(read(n), once);

  auto none = note("b.md", "status: done\ntranscription: kept text\n");
  ASSERT_TRUE(run(NoteRequest::abort, none));
  EXPECT_EQ(read(none),
            "---\nstatus: done\naudio_status: cancelled\ntranscription: kept text\ntranscription_error: Cancelled by "
            "user\n---\n" +
                std::string(kBody));
  EXPECT_EQ(log_.count("(audio_status was none)"), 1);
}

TEST_F(NoteRequests, NotesThatCannotBeRead) {
  auto plain = store_.dir.write("Registry/plain.md", "just text\n");
  auto folder = store_.registry / "folder.md";
  fs::create_directories(folder);
  const std::string missing = (store_.registry / "missing.md").string();
  for (NoteRequest r :
       {NoteRequest::accept, NoteRequest::delete_source_audio, NoteRequest::delete_note, NoteRequest::abort}) {
    EXPECT_EQ(run_note_request(r, missing, fence_, nullptr).error().text, "Markdown file not found: " + missing);
    EXPECT_EQ(run(r, plain).error().text, "Failed to parse frontmatter for " + plain.string());
    EXPECT_EQ(run(r, folder).error().text, "Failed to read " + folder.string());
  }
  EXPECT_EQ(reset_for_retranscription(missing, std::nullopt, fence_, nullptr).error().text,
            "Markdown file not found: " + missing);
  EXPECT_EQ(read(plain), "just text\n");
}

TEST_F(NoteRequests, NothingOutsideTheVaultIsChangedOrDeleted) {
  qm::testing::TempDir elsewhere;
  auto secret = elsewhere.write("secret.m4a", "keep");
  auto foreign = elsewhere.write("note.md", "---\nstatus: done\nsource_file: secret.m4a\n---\n");
  for (NoteRequest r :
       {NoteRequest::accept, NoteRequest::delete_source_audio, NoteRequest::delete_note, NoteRequest::abort}) {
    auto refused = run(r, foreign);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().outside_vault);
    EXPECT_EQ(refused.error().text, std::string("Refusing to ") +
                                        (r == NoteRequest::delete_note ? "delete" : "change") + " " + foreign.string() +
                                        ": it lies outside the vault");
  }
  EXPECT_TRUE(reset_for_retranscription(foreign.string(), std::nullopt, fence_, nullptr).error().outside_vault);
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_EQ(read(foreign), "---\nstatus: done\nsource_file: secret.m4a\n---\n");

  // A note inside whose recording leads outside, by its path or by a link.
  auto by_path = note("p.md", "status: done\nvoice_source: media_folder\nsource_file: " + secret.string() + "\n");
  fs::create_symlink(secret, voice_ / "link.m4a");
  auto by_link = note("l.md", "status: done\nsource_file: link.m4a\n");
  const std::string by_link_text = read(by_link);
  for (NoteRequest r : {NoteRequest::accept, NoteRequest::delete_source_audio, NoteRequest::delete_note}) {
    auto refused = run(r, by_path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Refusing to delete " + secret.string() + ": it lies outside the vault");
    EXPECT_EQ(run(r, by_link).error().text, "Refusing to delete " + (voice_ / "link.m4a").string() + ": it leads to " +
                                                secret.string() + ", outside the vault");
  }
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(by_path));
  EXPECT_EQ(read(by_link), by_link_text);
}

TEST_F(NoteRequests, RetranscribeResetsAndSetsTheLanguage) {
  struct Case {
    std::string before;
    std::optional<std::string> language;
    std::string after;  // empty: not rewritten
    std::string logged;
  };
  const std::string done =
      "status: done\naudio_status: done\ntranscribed_at: 2025-03-07T10:00:00Z\n"
      "transcription: old\ntranscription_error: x\nerror: y\nlock: h:1:2\n";
  const std::string reset = "status: pending\naudio_status: pending\n";
  const Case cases[] = {
      {done, std::nullopt, reset, ""},
      {done + "language_override: de\n", std::nullopt, reset + "language_override: de\n",
       "Force-retranscribe forcing language=de for "},
      {done + "language_override: de\n", "auto", reset, "Force-retranscribe reset to auto-detect for "},
      {done + "language_override: de\n", "", reset, "Force-retranscribe reset to auto-detect for "},
      {done, "sv", reset + "language_override: sv\n", "Force-retranscribe forcing language=sv for "},
      {done, " SV ", reset + "language_override: ' SV '\n", "Force-retranscribe forcing language= SV  for "},
      // Already waiting with nothing to clear: left as written.
      {"status:   pending\naudio_status: pending\n", std::nullopt, "", ""},
      {"status:   pending\naudio_status: pending\nlanguage_override: sv\n", "sv", "", ""},
      {"status: pending\naudio_status: pending\nlanguage_override: sv\n", "auto", reset,
       "Force-retranscribe reset to auto-detect for "},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    auto n = note("r" + std::to_string(i++) + ".md", c.before);
    const std::string before = read(n);
    LogCapture log;
    ASSERT_TRUE(reset_for_retranscription(n.string(), c.language, fence_, store_.index.get()));
    EXPECT_EQ(read(n), c.after.empty() ? before : "---\n" + c.after + "---\n" + std::string(kBody));
    std::vector<std::string> expected;
    if (!c.logged.empty()) expected.push_back("INFO " + c.logged + n.string());
    expected.push_back("INFO Force-retranscribe queued for " + n.string());
    EXPECT_EQ(workflow_log(log), expected);
  }
  auto gone = note("t.md", "status: done\ntranscript_only: true\ntranscription: kept\n");
  const std::string before = read(gone);
  EXPECT_EQ(reset_for_retranscription(gone.string(), "sv", fence_, nullptr).error().text,
            "Cannot retranscribe \u2014 source audio has been deleted (transcript_only=true)");
  EXPECT_EQ(read(gone), before);
  EXPECT_EQ(column("audio_status", voice_ / "r0.md"), "pending");
}

}  // namespace
}  // namespace qm::services
