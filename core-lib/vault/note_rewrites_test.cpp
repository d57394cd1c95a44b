#include "core-lib/vault/note_rewrites.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "base/testing/log_capture.h"
#include "core/models/asset_frontmatter.h"
#include "platform/system.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

constexpr std::string_view kOld1 = "http://localhost:21435/";
constexpr std::string_view kOld2 = "http://127.0.0.1:21435/";
constexpr std::string_view kNew = "http://127.0.0.1:21442/";

TEST(RewriteVaultLinks, RewritesBothOldPrefixesOnceAndCountsMarkdownOnly) {
  TempDir vault;
  auto note =
      vault.write("photos/2024/a.md", "![](http://localhost:21435/photo/1) and ![](http://127.0.0.1:21435/photo/2)\n");
  auto plain = vault.write("b.md", "no links\n");
  auto upper = vault.write("c.MD", "http://localhost:21435/x\n");
  auto longer = vault.write("d.markdown", "http://localhost:21435/x\n");
  vault.write("e.md", std::string("\xff\xfe not utf-8 http://localhost:21435/"));
  fs::create_symlink(note, vault / "link.md");
  fs::create_directory_symlink(vault / "photos", vault / "linked-folder");

  auto before_plain = fs::last_write_time(plain);
  EXPECT_EQ(rewrite_vault_links(vault.path(), kNew, "m1", kOld1, kOld2), (LinkRewriteCounts{2, 1}));
  EXPECT_EQ(TempDir::read(note), "![](http://127.0.0.1:21442/photo/1) and ![](http://127.0.0.1:21442/photo/2)\n");
  EXPECT_EQ(fs::last_write_time(plain), before_plain);
  EXPECT_EQ(TempDir::read(upper), "http://localhost:21435/x\n");
  EXPECT_EQ(TempDir::read(longer), "http://localhost:21435/x\n");
  EXPECT_TRUE(fs::is_symlink(vault / "link.md"));
  // A second pass finds nothing left to move.
  EXPECT_EQ(rewrite_vault_links(vault.path(), kNew, "m1", kOld1, kOld2), (LinkRewriteCounts{2, 0}));
}

TEST(RewriteVaultLinks, FailedWriteIsLoggedAndTheNoteKept) {
  TempDir vault;
  auto note = vault.write("a.md", "see http://localhost:21435/p\n");
  qm::testing::LogCapture logs;
  {
    qm::testing::FileSizeLimit full_disk(8);
    EXPECT_EQ(rewrite_vault_links(vault.path(), kNew, "m2", kOld1, kOld2), (LinkRewriteCounts{1, 0}));
  }
  EXPECT_EQ(TempDir::read(note), "see http://localhost:21435/p\n");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].message.rfind("m2: write failed for " + note.string() + ": ", 0), 0u);
}

TEST(RequeueNotesByScan, OnlyChangedTextIsWrittenAndCounted) {
  TempDir vault;
  auto hit = vault.write("a.md", "visual_status: processing\nbody\n");
  auto same = vault.write("b.md", "visual_status: processing\nkeep\n");
  auto refused = vault.write("c.md", "visual_status: processing\nrefuse\n");
  auto miss = vault.write("d.md", "visual_status: done\n");
  auto rule = [](std::string_view text) -> std::optional<std::string> {
    if (text.find("refuse") != std::string_view::npos) return std::nullopt;
    if (text.find("keep") != std::string_view::npos) return std::string(text);
    std::string out(text);
    out.replace(out.find("processing"), 10, "pending");
    return out;
  };
  auto same_time = fs::last_write_time(same);
  EXPECT_EQ(requeue_notes_by_scan(vault.path(), "visual_status: processing", rule), 1u);
  EXPECT_EQ(TempDir::read(hit), "visual_status: pending\nbody\n");
  EXPECT_EQ(fs::last_write_time(same), same_time);
  EXPECT_EQ(TempDir::read(refused), "visual_status: processing\nrefuse\n");
  EXPECT_EQ(TempDir::read(miss), "visual_status: done\n");
  // Nothing but the notes is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(vault.path()), fs::directory_iterator()), 4);
}

// Each note is replaced (a new file renamed over it) as the pass goes: a
// note must be visited once, never again under its new entry, and none missed.
TEST(RequeueNotesByScan, EveryNoteOfAFolderRewrittenAsThePassGoesIsVisitedOnce) {
  TempDir vault;
  constexpr int kNotes = 120;
  for (int i = 0; i < kNotes; ++i) vault.write("photos/2024/n" + std::to_string(i) + ".md", "needle\n");
  vault.write("photos/2024/deeper/last.md", "needle\n");
  auto append = [](std::string_view text) -> std::optional<std::string> { return std::string(text) + "x"; };
  EXPECT_EQ(requeue_notes_by_scan(vault.path(), "needle", append), static_cast<std::size_t>(kNotes + 1));
  for (int i = 0; i < kNotes; ++i)
    EXPECT_EQ(TempDir::read(vault / ("photos/2024/n" + std::to_string(i) + ".md")), "needle\nx");
  EXPECT_EQ(TempDir::read(vault / "photos/2024/deeper/last.md"), "needle\nx");
}

TEST(RequeueNotesByScan, ALinkPlantedBesideTheNoteCannotRedirectTheWrite) {
  TempDir vault;
  auto outside = vault.write("outside/victim.txt", "keep me");
  auto note = vault.write("notes/a.md", "x\n");
  // Links at the temporary names older writers used.
  for (const char* name : {"a.md.requeue-tmp", "a.tmp", "a.md.tmp"})
    fs::create_symlink(outside, vault / "notes" / name);
  ASSERT_TRUE(replace_note_text(note, "y\n"));
  EXPECT_EQ(TempDir::read(note), "y\n");
  EXPECT_EQ(TempDir::read(outside), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(vault / "notes"), fs::directory_iterator()), 4);
}

std::string caption_note(std::optional<std::string> lock) {
  std::string text = "---\nstatus: processing\nvisual_status: processing\n";
  if (lock) text += "lock: " + *lock + "\n";
  text += "caption_model: m\ntags:\n- own\n---\n\n# Photo\n\nBody text stays.\n";
  return text;
}

std::int32_t ended_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(RequeueCaptionNote, LocksThatCountKeepTheNote) {
  const std::string host = *platform::host_name();
  const std::string now = std::to_string(std::time(nullptr));
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    pause();
    _exit(0);
  }
  qm::testing::LogCapture logs;
  const std::string held[] = {
      host + ":" + std::to_string(running) + ":" + now,
      host + ":" + std::to_string(platform::current_process_id()) + ":0",
      "other-host:42:" + now,
  };
  TempDir vault;
  for (const auto& lock : held) {
    auto note = vault.write("n.md", caption_note(lock));
    EXPECT_FALSE(requeue_caption_note(note)) << lock;
    EXPECT_EQ(TempDir::read(note), caption_note(lock));
  }
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
}

TEST(RequeueCaptionNote, FreeNotesGoBackToPending) {
  qm::testing::LogCapture logs;
  const std::string host = *platform::host_name();
  TempDir vault;
  for (const std::optional<std::string>& lock :
       {std::optional<std::string>(), std::optional(host + ":" + std::to_string(ended_pid()) + ":1")}) {
    auto note = vault.write("n.md", caption_note(lock));
    EXPECT_TRUE(requeue_caption_note(note));
    auto text = TempDir::read(note);
    auto fm = models::parse_asset_frontmatter(text);
    ASSERT_TRUE(fm) << text;
    EXPECT_EQ(fm->status, models::AssetStatus::pending);
    EXPECT_EQ(fm->visual_status, models::VisualStatus::pending);
    EXPECT_FALSE(fm->lock);
    EXPECT_EQ(fm->caption_model, "m");
    EXPECT_NE(text.find("- own"), std::string::npos) << text;  // unknown keys kept
    EXPECT_TRUE(text.ends_with("\n\n# Photo\n\nBody text stays.\n")) << text;
  }
  EXPECT_FALSE(requeue_caption_note(vault / "gone.md"));
  // Only the note's own front matter says it was left mid-caption; a stale
  // index row never turns a finished or failed caption back into pending.
  for (const char* status : {"done", "failed", "pending"}) {
    const std::string text = std::string("---\nstatus: done\nvisual_status: ") + status + "\n---\n\nBody\n";
    auto finished = vault.write("finished.md", text);
    EXPECT_FALSE(requeue_caption_note(finished)) << status;
    EXPECT_EQ(TempDir::read(finished), text);
  }
  auto no_frontmatter = vault.write("plain.md", "just text\n");
  EXPECT_FALSE(requeue_caption_note(no_frontmatter));
  EXPECT_EQ(TempDir::read(no_frontmatter), "just text\n");
}

}  // namespace
}  // namespace qm::vault
