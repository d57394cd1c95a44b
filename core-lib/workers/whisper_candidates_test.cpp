#include "core-lib/workers/whisper_candidates.h"

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/workers/note_writers.h"
#include "platform/system.h"
#include "platform/testing/scoped_env.h"

namespace qm::workers {
namespace {

void put(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string stale_lock() { return "somehost:1:1"; }  // another host, taken in 1970

TEST(WhisperCandidates, NoteChecks) {
  qm::testing::TempDir dir;
  const auto audio = dir.path() / "a.m4a";
  put(audio, "x");
  struct Case {
    std::string name;
    std::string front;
    CheckOutcome voice;
    CheckOutcome video;
  };
  // A lock of this process is live while a job of it works on the note;
  // once none does, it was left behind and counts for nobody.
  const std::string here = platform::host_name().value_or("h") + ":" + std::to_string(platform::current_process_id()) +
                           ":" + std::to_string(std::time(nullptr));
  const std::vector<Case> cases = {
      {"pending", "status: pending\naudio_status: pending\n", CheckOutcome::Candidate, CheckOutcome::Candidate},
      {"stale", "status: processing\naudio_status: pending\nlock: " + stale_lock() + "\n", CheckOutcome::Candidate,
       CheckOutcome::Candidate},
      {"locked", "status: processing\naudio_status: pending\nlock: " + here + "\n", CheckOutcome::Locked,
       CheckOutcome::Locked},
      {"stuck", "status: processing\naudio_status: processing\n", CheckOutcome::Candidate, CheckOutcome::Candidate},
      {"held", "status: processing\naudio_status: processing\nlock: " + here + "\n", CheckOutcome::NotPending,
       CheckOutcome::NotPending},
      {"left-pending", "status: processing\naudio_status: pending\nlock: " + here + "\n", CheckOutcome::Candidate,
       CheckOutcome::Candidate},
      {"left-processing", "status: processing\naudio_status: processing\nlock: " + here + "\n", CheckOutcome::Candidate,
       CheckOutcome::Candidate},
      {"done", "status: done\naudio_status: done\n", CheckOutcome::NotPending, CheckOutcome::NotPending},
      {"none", "status: pending\n", CheckOutcome::NotPending, CheckOutcome::NotPending},
      {"nosource",
       "status: pending\naudio_status: pending\nvoice_source: app_recorded\nsource_file: " +
           (dir.path() / "gone.m4a").string() + "\n",
       CheckOutcome::SourceMissing, CheckOutcome::Candidate},
      {"source",
       "status: pending\naudio_status: pending\nvoice_source: app_recorded\nsource_file: " + audio.string() + "\n",
       CheckOutcome::Candidate, CheckOutcome::Candidate},
  };
  for (const Case& c : cases) {
    const auto note = dir.path() / (c.name + ".md");
    put(note, "---\n" + c.front + "---\n\nBody\n");
    std::optional<RunningNoteJob> running;
    if (c.name == "locked" || c.name == "held") running.emplace(note);
    EXPECT_EQ(check_voice_memo_candidate(note).outcome, c.voice) << c.name;
    EXPECT_EQ(check_video_candidate(note).outcome, c.video) << c.name;
  }
  auto app = check_voice_memo_candidate(dir.path() / "source.md");
  EXPECT_TRUE(app.candidate.is_app_recorded);
  EXPECT_FALSE(app.candidate.is_video);
  EXPECT_TRUE(check_video_candidate(dir.path() / "pending.md").candidate.is_video);
  EXPECT_EQ(check_voice_memo_candidate(dir.path() / "missing.md").outcome, CheckOutcome::NotPending);
  put(dir.path() / "broken.md", "no front matter");
  EXPECT_EQ(check_voice_memo_candidate(dir.path() / "broken.md").outcome, CheckOutcome::NotPending);
}

TEST(WhisperCandidates, SortTextAndGroups) {
  EXPECT_EQ(timestamp_from_file_name("/v/20240131_235958 memo.md"), "2024-01-31T23:59:58Z");
  EXPECT_EQ(timestamp_from_file_name("/v/short.md"), std::nullopt);
  qm::testing::TempDir dir;
  const auto named = dir.path() / "20240131_235958.md";
  put(named, "---\nstatus: pending\naudio_status: pending\n---\n");
  EXPECT_EQ(check_voice_memo_candidate(named).sort_text, "2024-01-31T23:59:58Z");
  EXPECT_EQ(check_video_candidate(named).sort_text, "1970-01-01T00:00:00Z");
  EXPECT_EQ(candidate_sort_group({std::nullopt, "/r/media/a.md", true, false}), 1);
  EXPECT_EQ(candidate_sort_group({std::nullopt, "/r/voice/a.md", false, true}), 0);
  EXPECT_EQ(candidate_sort_group({std::nullopt, "/r/voice/a.md", false, false}), 2);
  EXPECT_EQ(candidate_sort_group({std::nullopt, "/r/photos/a.md", true, false}), 3);
}

TEST(WhisperCandidates, IndexRoadVerifiesRowsOnDisk) {
  qm::testing::ScopedEnv env;
  index::testing::TempIndex t;
  env.set("QM_CONFIG_DIR", (t.dir / "config").string());
  const auto pending = t.registry / "voice" / "a.md";
  const auto done = t.registry / "voice" / "b.md";
  put(pending, "---\nstatus: pending\naudio_status: pending\ncaptured_at: '2024-05-01T10:00:00Z'\n---\n");
  put(done, "---\nstatus: pending\naudio_status: pending\n---\n");
  auto shared = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>(t.index);
  EXPECT_TRUE(find_whisper_candidates(t.registry, shared, false).empty());  // nothing indexed yet
  ASSERT_TRUE(index::upsert_registry_item(*t.index, pending));
  ASSERT_TRUE(index::upsert_registry_item(*t.index, done));
  // The index says pending; the note on disk moved on since.
  put(done, "---\nstatus: done\naudio_status: done\n---\n");
  auto found = find_whisper_candidates(t.registry, shared, false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file_path, pending);
  EXPECT_TRUE(found[0].captured_at.has_value());
  EXPECT_FALSE(found[0].is_video);
}

// The scanner keeps the index's rows between passes: a memo that outlived a
// write would leave a new memo unqueued until the daemon restarts.
TEST(WhisperCandidates, KeptRowsAreReadAgainAfterAnyWriteOfTheIndex) {
  qm::testing::ScopedEnv env;
  index::testing::TempIndex t;
  env.set("QM_CONFIG_DIR", (t.dir / "config").string());
  auto memo_note = [&](std::string_view name, std::string_view audio) {
    const auto note = t.registry / "voice" / (std::string(name) + ".md");
    put(note, "---\nstatus: pending\naudio_status: " + std::string(audio) + "\n---\n");
    return note;
  };
  auto shared = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>(t.index);
  PendingRowsMemo memo;
  auto found = [&] {
    std::vector<std::filesystem::path> paths;
    for (const auto& c : find_whisper_candidates(t.registry, shared, false, &memo)) paths.push_back(c.file_path);
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const auto a = memo_note("a", "pending");
  ASSERT_TRUE(index::upsert_registry_item(*t.index, a));
  EXPECT_EQ(found(), std::vector{a});
  const auto kept = memo.rows;
  EXPECT_EQ(found(), std::vector{a});
  EXPECT_EQ(memo.rows, kept);  // nothing written: the rows were not read again
  // A write through this connection.
  const auto b = memo_note("b", "pending");
  ASSERT_TRUE(index::upsert_registry_item(*t.index, b));
  EXPECT_EQ(found(), (std::vector{a, b}));
  // A commit of another connection on the same file.
  auto other = index::open_registry_index_at(t.registry, t.db_path);
  ASSERT_TRUE(other) << other.error().display();
  const auto c = memo_note("c", "pending");
  ASSERT_TRUE(index::upsert_registry_item(**other, c));
  EXPECT_EQ(found(), (std::vector{a, b, c}));
  memo_note("a", "done");
  ASSERT_TRUE(index::upsert_registry_item(**other, a));
  EXPECT_EQ(found(), (std::vector{b, c}));
}

TEST(WhisperCandidates, WithVoiceMemoCaptureOffTheMemosThePersonAskedForStillCome) {
  qm::testing::ScopedEnv env;
  index::testing::TempIndex t;
  env.set("QM_CONFIG_DIR", (t.dir / "config").string());
  const auto audio = t.dir / "memo.wav";
  put(audio, "RIFF");
  auto memo = [&](std::string_view name, std::string_view source) {
    const auto note = t.registry / "voice" / (std::string(name) + ".md");
    put(note, "---\nstatus: pending\naudio_status: pending\nvoice_source: " + std::string(source) +
                  "\nsource_file: " + audio.string() + "\n---\n");
    EXPECT_TRUE(index::upsert_registry_item(*t.index, note));
    return note;
  };
  const auto recorded = memo("recorded", "app_recorded");
  const auto imported = memo("imported", "cli_imported");
  memo("synced", "apple_voice_memos");
  auto shared = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>(t.index);
  auto found = find_whisper_candidates(t.registry, shared, true);
  std::vector<std::filesystem::path> paths;
  for (const auto& c : found) {
    EXPECT_TRUE(c.is_app_recorded) << c.file_path;
    paths.push_back(c.file_path);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::filesystem::path>{imported, recorded}));
}

}  // namespace
}  // namespace qm::workers
