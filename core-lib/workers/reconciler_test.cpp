#include "core-lib/workers/reconciler.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "codec/yaml_value.h"
#include "core-lib/runtime/testing/process_events.h"
#include "base/content_hash.h"
#include "core-lib/services/daemon_record.h"
#include "core-lib/services/life/life_notes.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/frontmatter.h"
#include "core-lib/workers/rollup_notes.h"
#include "base/testing/log_capture.h"
#include "core/models/asset_frontmatter.h"
#include "platform/testing/stuck_fifo.h"

namespace qm::workers::reconciler {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A lock whose holder on this host has ended.
std::string dead_lock() { return "somewhere-else:1:" + std::to_string(now() - 7200); }

class Reconciler : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
  fs::path voice_note(std::string_view name) const { return registry() / "alice" / "voice" / "2025" / "03" / name; }
  Result<ReconcileCounts> sweep(bool full) {
    return run_sweep({.registry_dir = registry(), .recordings_dir = dir_ / "rec", .notes_dir = notes()}, full, seen_,
                     &emitter_);
  }
  runtime::EventBus bus_ = runtime::new_event_bus();
  runtime::EventReceiver rx_ = bus_.subscribe();
  runtime::EventEmitter emitter_{bus_};
  SeenMtimes seen_;
};

TEST_F(Reconciler, StaleLocksPutStatusesBackAndKeepThePersonsKeys) {
  struct Case {
    std::string statuses;  // front-matter lines
    std::string expect_status, expect_audio, expect_visual;
    const char* event_audio;
    const char* event_visual;
  };
  const std::vector<Case> cases = {
      {"status: processing\nvisual_status: processing\n", "pending", "", "pending", nullptr, "pending"},
      {"status: processing\naudio_status: done\nvisual_status: not_applicable\n", "done", "done", "not_applicable",
       "done", "notapplicable"},
      {"status: processing\naudio_status: processing\nvisual_status: not_applicable\n", "pending", "pending",
       "not_applicable", "pending", "notapplicable"},
      {"status: failed\naudio_status: failed\n", "failed", "failed", "", "failed", nullptr},
  };
  int i = 0;
  for (const Case& c : cases) {
    const fs::path note = voice_note("n" + std::to_string(i++) + ".md");
    put(note, "---\n" + c.statuses + "lock: " + dead_lock() +
                  "\nmy_tag: keep me\ncaption: a---b\n---\n\n# Body\n\n---\nnot front matter\n");
  }
  auto counts = sweep(true);
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->checked, 4u);
  EXPECT_EQ(counts->stale_found, 4u);
  EXPECT_EQ(counts->reset, 4u);
  auto events = testing::drain_events(rx_);
  ASSERT_EQ(events.size(), 4u);
  i = 0;
  for (const Case& c : cases) {
    const fs::path note = voice_note("n" + std::to_string(i) + ".md");
    const std::string text = slurp(note);
    SCOPED_TRACE(text);
    auto fm = models::parse_asset_frontmatter(text);
    ASSERT_TRUE(fm);
    EXPECT_FALSE(fm->lock);
    EXPECT_EQ(models::word(fm->status), c.expect_status);
    EXPECT_EQ(fm->audio_status ? std::string(models::word(*fm->audio_status)) : "", c.expect_audio);
    EXPECT_EQ(fm->visual_status ? std::string(models::word(*fm->visual_status)) : "", c.expect_visual);
    EXPECT_NE(text.find("my_tag: keep me\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("---\n\n# Body\n\n---\nnot front matter\n"));
    EXPECT_EQ(fm->caption, "a---b");
    const runtime::DaemonEvent* ev = nullptr;
    for (const auto& e : events)
      if (e.payload.find("file_path")->as_string() == note.string()) ev = &e;
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->event, "asset-status-updated");
    EXPECT_EQ(ev->payload.find("status")->as_string(), c.expect_status);
    if (c.event_audio)
      EXPECT_EQ(ev->payload.find("audio_status")->as_string(), c.event_audio);
    else
      EXPECT_TRUE(ev->payload.find("audio_status")->is_null());
    if (c.event_visual)
      EXPECT_EQ(ev->payload.find("visual_status")->as_string(), c.event_visual);
    else
      EXPECT_TRUE(ev->payload.find("visual_status")->is_null());
    ++i;
  }
}

TEST_F(Reconciler, QuickSweepsSkipUnchangedNotesAndOnlyDepthsOneToThreeCount) {
  put(registry() / "alice" / "voice" / "top.md", "---\nstatus: done\n---\n");  // in the folder itself
  put(registry() / "alice" / "voice" / "a" / "one.md", "---\nstatus: done\n---\n");
  put(registry() / "alice" / "voice" / "a" / "b" / "c" / "three.md", "---\nstatus: done\n---\n");
  put(registry() / "alice" / "voice" / "a" / "b" / "c" / "d" / "four.md", "not a note at all");
  put(registry() / "alice" / "voice" / "a" / "CAPS.MD", "not a note at all");
  put(registry() / "alice" / "voice" / "a" / "broken.md", "no front matter");
  const fs::path live = registry() / "alice" / "voice" / "a" / "live.md";
  put(live, "---\nstatus: processing\nlock: somewhere-else:1:" + std::to_string(now()) + "\n---\n");

  testing::LogCapture log;
  auto full = sweep(true);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->checked, 4u);  // one, three, broken, live
  EXPECT_EQ(full->skipped_unchanged, 0u);
  auto quick = sweep(false);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->checked, 4u);
  EXPECT_EQ(quick->skipped_unchanged, 2u);  // the broken note and the live lock are read again
  EXPECT_EQ(summary_line(*quick, false).value_or("").find("checked=4 (2 skipped unchanged, 2 read), full_sweep=false"),
            0u + std::string_view("Reconciliation complete: ").size());
  std::size_t warnings = 0;
  for (const auto& l : log.lines())
    if (l.message.starts_with("Failed to reconcile asset ") && l.message.find("broken.md") != std::string::npos)
      ++warnings;
  EXPECT_EQ(warnings, 2u);
  EXPECT_TRUE(testing::drain_events(rx_).empty());  // nothing written
  EXPECT_NE(slurp(live).find("lock:"), std::string::npos);
}

// A quick sweep judges a note by its modification time alone: a note whose
// text changed under an unchanged time is not read (its stale lock stands
// until the full sweep), one whose time moved is read at once.
TEST_F(Reconciler, AQuickSweepReadsNoNoteWhoseTimeStands) {
  const std::string stale = "---\nstatus: processing\naudio_status: processing\nlock: " + dead_lock() + "\n---\n";
  put(voice_note("kept.md"), "---\nstatus: done\n---\n");
  put(voice_note("moved.md"), "---\nstatus: done\n---\n");
  ASSERT_TRUE(sweep(true));
  const fs::file_time_type kept_time = fs::last_write_time(voice_note("kept.md"));
  put(voice_note("kept.md"), stale);
  fs::last_write_time(voice_note("kept.md"), kept_time);
  put(voice_note("moved.md"), stale);
  fs::last_write_time(voice_note("moved.md"), kept_time + std::chrono::seconds(1));

  auto quick = sweep(false);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->checked, 2u);
  EXPECT_EQ(quick->skipped_unchanged, 1u);
  EXPECT_EQ(quick->reset, 1u);
  EXPECT_EQ(slurp(voice_note("kept.md")), stale) << "not read, so not mended";
  EXPECT_EQ(slurp(voice_note("moved.md")).find("lock:"), std::string::npos);

  auto full = sweep(true);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->reset, 1u);
  EXPECT_EQ(slurp(voice_note("kept.md")).find("lock:"), std::string::npos);
}

// A restart takes up the count and the times the last run kept: its first
// sweep is a quick one that reads no note left as it was, and reads the one
// changed while no daemon ran. Nothing kept (a first start, or kept times
// that cannot be read) reads every note.
TEST_F(Reconciler, ARestartGoesOnFromTheKeptTimesAndReadsWhatChangedMeanwhile) {
  for (const char* name : {"a.md", "b.md", "c.md"}) put(voice_note(name), "---\nstatus: done\n---\n");
  const SweepInputs inputs{.registry_dir = registry(), .recordings_dir = dir_ / "rec", .notes_dir = notes()};
  // One start of the daemon: what it finds kept, its first sweep, what it keeps.
  auto start = [&](std::uint64_t expect_next) {
    KeptSweeps kept = read_kept_sweeps(vault());
    EXPECT_EQ(kept.next_sweep, expect_next);
    const bool full = kept.next_sweep % kFullSweepEvery == 0;
    auto swept = run_sweep(inputs, full, kept.seen, &emitter_);
    EXPECT_TRUE(swept) << swept.error().display();
    keep_sweeps(vault(), kept.next_sweep + 1, kept.seen, kept.written_changes);
    return std::pair{full, swept.value_or(ReconcileCounts{})};
  };
  auto [first_full, first] = start(0);
  EXPECT_TRUE(first_full);
  EXPECT_EQ(first.checked - first.skipped_unchanged, 3u);

  auto [again_full, again] = start(1);
  EXPECT_FALSE(again_full) << "a restart on an unchanged vault sweeps in full";
  EXPECT_EQ(again.checked, 3u);
  EXPECT_EQ(again.skipped_unchanged, 3u);

  const fs::file_time_type before = fs::last_write_time(voice_note("b.md"));
  put(voice_note("b.md"), "---\nstatus: processing\naudio_status: processing\nlock: " + dead_lock() + "\n---\n");
  fs::last_write_time(voice_note("b.md"), before + std::chrono::seconds(1));
  auto [changed_full, changed] = start(2);
  EXPECT_FALSE(changed_full);
  EXPECT_EQ(changed.checked - changed.skipped_unchanged, 1u);
  EXPECT_EQ(changed.reset, 1u) << "the note changed while the daemon was down is read";

  const auto kept_file = services::daemon_state_dir(vault()).value() / "reconciler-seen-times";
  put(kept_file, "not a list of times");
  EXPECT_EQ(read_kept_sweeps(vault()).seen.size(), 0u);
  EXPECT_EQ(read_kept_sweeps(vault()).next_sweep, 3u);
}

// A quick sweep passes over a folder in which nothing changed since it was
// last walked, unlisted: its notes count as checked and skipped unchanged,
// as a stat of each would have found them. Whatever changes there is read
// at the next quick sweep; a folder holding a note with another name is
// walked at every quick sweep, since a write through that name raises no
// event there. A name made after the walk goes unheard until the full
// sweep, which reads every note.
TEST_F(Reconciler, AQuickSweepPassesOverAQuietFolderUntilSomethingChangesThere) {
  const std::string stale = "---\nstatus: processing\naudio_status: processing\nlock: " + dead_lock() + "\n---\n";
  const fs::path voice = registry() / "alice" / "voice" / "2025";
  for (const char* name : {"03/a.md", "03/b.md", "04/c.md", "05/linked.md"})
    put(voice / name, "---\nstatus: done\n---\n");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_hard_link(voice / "05/linked.md", dir_ / "elsewhere/linked.md");
  ASSERT_TRUE(sweep(true));
  EXPECT_EQ(seen_.quiet_folders(), 3u);  // the full sweep finds them quiet: 2025, 03 and 04
  auto first = sweep(false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->checked, 4u);
  EXPECT_EQ(first->skipped_unchanged, 4u);

  put(voice / "03/a.md", stale);             // told by the folder's watch
  put(dir_ / "elsewhere/linked.md", stale);  // through its other name
  fs::create_hard_link(voice / "04/c.md", dir_ / "elsewhere/c.md");
  put(dir_ / "elsewhere/c.md", stale);  // a name made after the walk
  auto quick = sweep(false);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->checked, 4u);
  EXPECT_EQ(quick->skipped_unchanged, 2u);
  EXPECT_EQ(quick->reset, 2u);
  EXPECT_EQ(slurp(voice / "03/a.md").find("lock:"), std::string::npos);
  EXPECT_EQ(slurp(voice / "05/linked.md").find("lock:"), std::string::npos);
  EXPECT_EQ(slurp(voice / "04/c.md"), stale) << "its folder was passed over";
  auto full = sweep(true);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->reset, 1u);
  EXPECT_EQ(slurp(voice / "04/c.md").find("lock:"), std::string::npos);
}

// A FIFO under a note's name holds up no sweep: it fails on its own at once
// and the notes beside it are checked.
TEST_F(Reconciler, AFifoInPlaceOfANoteIsPassedOverAtOnce) {
  fs::create_directories(voice_note("x").parent_path());
  qm::testing::StuckFifo fifo(voice_note("fifo.md"));
  put(voice_note("stale.md"), "---\nstatus: processing\naudio_status: processing\nlock: " + dead_lock() + "\n---\n");
  const auto started = std::chrono::steady_clock::now();
  auto counts = sweep(true);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->checked, 2u);
  EXPECT_EQ(counts->reset, 1u);

  // A finished note whose recording is a FIFO or a device: the hash is not
  // taken (it would wait for a writer, or read /dev/zero without end) and
  // the note is left as it is.
  const std::string done =
      "---\nstatus: done\naudio_status: done\nsource_file_xxhash: 0000000000000000\n"
      "voice_source: app_recorded\nsource_file: ";
  qm::testing::StuckFifo recording(dir_ / "recording.m4a");
  put(voice_note("fifo-recording.md"), done + recording.path().string() + "\n---\n");
  put(voice_note("device-recording.md"), done + "/dev/zero\n---\n");
  const auto again = std::chrono::steady_clock::now();
  auto second = sweep(true);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->source_changed, 0u);
}

// A note file may be a link. One leading out of the vault (to the person's
// own files, or a copy of another vault beside this one) is left alone: its
// target is neither read nor copied into the vault over the link. One
// inside the vault is mended where it leads, and stays a link.
TEST_F(Reconciler, NoteLinksOutOfTheVaultAreLeftAloneAndOnesInsideAreMendedThrough) {
  const std::string secret = "PRIVATE-TEXT-OF-THE-PERSON";
  const std::string stale_voice =
      "---\nstatus: processing\naudio_status: processing\nlock: " + dead_lock() + "\n---\n\n" + secret + "\n";
  const std::string stale_day = "---\ntype: day\nrollup_status: processing\nlock: h:1:" + std::to_string(now() - 700) +
                                "\n---\n\n" + secret + "\n";
  struct Case {
    const char* name;
    fs::path link;    // the note file, a link
    fs::path target;  // the file it leads to
    bool relative;    // the link's text relative to its folder
    const std::string& text;
  };
  const fs::path outside = dir_ / "Documents";
  const std::vector<Case> cases = {
      {"absolute link out", voice_note("diary-link.md"), outside / "diary.md", false, stale_voice},
      {"relative link out", voice_note("ssh-rel.md"), dir_ / ".ssh" / "notes.md", true, stale_voice},
      {"rollup link out", notes() / "life" / "days" / "2025" / "2025-03-08.md", outside / "day.md", false, stale_day},
      {"link inside the vault", voice_note("inside.md"), vault() / "Kept" / "inside.md", true, stale_voice},
  };
  for (const Case& c : cases) {
    put(c.target, c.text);
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(c.relative ? c.target.lexically_relative(c.link.parent_path()) : c.target, c.link);
  }
  testing::LogCapture log;
  ASSERT_TRUE(sweep(true));
  ASSERT_TRUE(sweep(false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(fs::is_symlink(c.link));
    const bool inside = c.target.string().starts_with(vault().string());
    if (inside) {
      EXPECT_EQ(slurp(c.target).find("lock:"), std::string::npos) << "mended where the link leads";
    } else {
      EXPECT_EQ(slurp(c.target), c.text);
      std::size_t told = 0;
      for (const auto& l : log.lines())
        if (l.message ==
            "Leaving out " + c.link.string() + ": it leads to " + c.target.string() + ", outside the vault")
          ++told;
      EXPECT_EQ(told, 1u) << "named once";
    }
  }
  // Nothing of the person's files lies in the vault but behind the links.
  for (const auto& entry : fs::recursive_directory_iterator(vault())) {
    if (entry.is_symlink() || !entry.is_regular_file() || entry.path().parent_path() == vault() / "Kept") continue;
    EXPECT_EQ(slurp(entry.path()).find(secret), std::string::npos) << entry.path();
  }
  auto events = testing::drain_events(rx_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.find("file_path")->as_string(), voice_note("inside.md").string());
}

// The check reads a note's head; what lies past it must still be found, and
// a rewrite must carry what the whole note holds.
TEST_F(Reconciler, ANoteIsJudgedAndRewrittenAsItsWholeTextReads) {
  const std::string long_caption(40'000, 'w');
  struct Case {
    std::string name, frontmatter, body;
    std::optional<std::string> transcription;  // the rewritten record's
  };
  const std::vector<Case> cases = {
      // The front matter runs past the head: its lock, after the long
      // value, is found all the same.
      {"long.md", "status: failed\ncaption: " + long_caption + "\nlock: " + dead_lock() + "\n", "\nBody\n",
       std::nullopt},
      // A transcript kept in the body goes into the record written.
      {"spoken.md", "status: failed\nlock: " + dead_lock() + "\n", "\n## Transcription\n\nsaid words\n", "said words"},
  };
  for (const Case& c : cases) put(voice_note(c.name), "---\n" + c.frontmatter + "---\n" + c.body);
  auto counts = sweep(true);
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->stale_found, cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = slurp(voice_note(c.name));
    auto fm = models::parse_asset_frontmatter(text);
    ASSERT_TRUE(fm) << fm.error().display();
    EXPECT_FALSE(fm->lock);
    EXPECT_EQ(fm->transcription, c.transcription);
    EXPECT_TRUE(text.ends_with("---\n" + c.body));
  }
  EXPECT_EQ(models::parse_asset_frontmatter(slurp(voice_note("long.md")))->caption, long_caption);
}

TEST_F(Reconciler, ChangedRecordingIsRequeuedAndAMissingOneIsLeftAlone) {
  put(dir_ / "rec" / "memo.m4a", "new audio bytes");
  const std::string done =
      "status: done\naudio_status: done\ntranscription: old words\ntranscribed_at: 2025-03-01T10:00:00Z\n"
      "source_file_xxhash: 0000000000000000\n";
  put(voice_note("changed.md"), "---\n" + done + "source_file: memo.m4a\n---\n\nBody\n");
  put(voice_note("gone.md"), "---\n" + done + "source_file: missing.m4a\n---\n\nBody\n");
  auto counts = sweep(true);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->source_changed, 1u);
  auto changed = models::parse_asset_frontmatter(slurp(voice_note("changed.md")));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, models::AssetStatus::pending);
  EXPECT_EQ(changed->audio_status, models::AudioStatus::pending);
  EXPECT_FALSE(changed->transcription);
  EXPECT_FALSE(changed->transcribed_at);
  EXPECT_FALSE(changed->source_file_xxhash);
  EXPECT_EQ(models::parse_asset_frontmatter(slurp(voice_note("gone.md")))->status, models::AssetStatus::done);

  // A media file's note names the file by its whole path.
  put(dir_ / "Pictures" / "clip.mp4", "edited video");
  const fs::path media = registry() / "alice" / "media" / "2025" / "03" / "07" / "clip.md";
  put(media, "---\n" + done + "source_file: " + (dir_ / "Pictures" / "clip.mp4").string() +
                 "\nvoice_source: media_folder\n---\n");
  ASSERT_TRUE(sweep(true));
  EXPECT_EQ(models::parse_asset_frontmatter(slurp(media))->status, models::AssetStatus::pending);

  // A photo has nothing to transcribe: a transcription queued for it would
  // never run, and its note would wait as pending for good.
  put(dir_ / "Pictures" / "edited.jpg", "edited picture");
  const fs::path photo = registry() / "alice" / "media" / "2025" / "03" / "07" / "edited.md";
  const std::string photo_note =
      "---\nstatus: done\nvisual_status: done\naudio_status: not_applicable\n"
      "media_type: photo\ncaption: a dog\nsource_file_xxhash: 0000000000000000\n"
      "source_file: " +
      (dir_ / "Pictures" / "edited.jpg").string() + "\nvoice_source: media_folder\n---\n";
  put(photo, photo_note);
  auto photo_counts = sweep(true);
  ASSERT_TRUE(photo_counts);
  EXPECT_EQ(photo_counts->source_changed, 0u);
  EXPECT_EQ(slurp(photo), photo_note);
}

// A finished memo's note naming its recording and the recording's hash.
std::string memo_note(std::string_view recording, std::string_view hash) {
  return "---\nstatus: done\naudio_status: done\ntranscription: words\nsource_file: " + std::string(recording) +
         "\nsource_file_xxhash: " + std::string(hash) + "\n---\n\nBody\n";
}

// Until the file clock has moved past the file's last change, so that a
// write from now on stamps it anew even where the times are coarse.
void wait_past_change(const fs::path& file) {
  const long long changed = platform::file_stamp(file).value().changed_ns;
  while (platform::file_clock_ns() <= changed) std::this_thread::yield();
}

// A full sweep takes a finished memo's recording as unchanged without
// reading it only while the recording stands as it was when it was last
// read whole and found to match the note: any write, a file renamed into
// its place, or an edit of the note's recording or hash has it read again.
TEST_F(Reconciler, AFullSweepReadsARecordingAgainOnlyWhenItOrItsNoteChanged) {
  seen_.set_settle_margin_for_tests(0);
  const fs::path rec = dir_ / "rec";
  struct Case {
    const char* name;
    std::function<void(const fs::path& recording, const fs::path& note)> change;
    bool read, requeued;
  };
  const std::vector<Case> cases = {
      {"left alone", [](const fs::path&, const fs::path&) {}, false, false},
      {"rewritten, same size, time set back",
       [](const fs::path& recording, const fs::path&) {
         const auto mtime = fs::last_write_time(recording);
         put(recording, "bytes of B");
         fs::last_write_time(recording, mtime);
       },
       true, true},
      {"replaced by rename, time set back",
       [&](const fs::path& recording, const fs::path&) {
         const auto mtime = fs::last_write_time(recording);
         put(rec / "next.tmp", "bytes of C");
         fs::last_write_time(rec / "next.tmp", mtime);
         fs::rename(rec / "next.tmp", recording);
       },
       true, true},
      {"touched, content the same",
       [](const fs::path& recording, const fs::path&) {
         fs::last_write_time(recording, fs::last_write_time(recording));
       },
       true, false},
      {"note's hash edited",
       [](const fs::path& recording, const fs::path& note) {
         put(note, memo_note(recording.filename().string(), "0123456789abcdef"));
       },
       true, true},
      {"note's recording edited to a copy",
       [&](const fs::path& recording, const fs::path& note) {
         fs::copy_file(recording, rec / "copy.m4a");
         put(note, memo_note("copy.m4a", base::file_xxhash(recording).value()));
       },
       true, false},
  };
  std::vector<fs::path> notes;
  while (notes.size() < cases.size()) {
    const std::string name = std::to_string(notes.size());
    put(rec / (name + ".m4a"), "bytes of A");
    notes.push_back(voice_note(name + ".md"));
    put(notes.back(), memo_note(name + ".m4a", base::file_xxhash(rec / (name + ".m4a")).value()));
  }
  ASSERT_TRUE(sweep(true));
  ASSERT_EQ(seen_.recordings_read(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const fs::path recording = rec / (std::to_string(i) + ".m4a");
    wait_past_change(recording);
    c.change(recording, notes[i]);
    const std::uint64_t read_before = seen_.recordings_read();
    auto counts = sweep(true);
    ASSERT_TRUE(counts) << c.name;
    EXPECT_EQ(seen_.recordings_read() - read_before, c.read ? 1u : 0u) << c.name;
    EXPECT_EQ(counts->source_changed, c.requeued ? 1u : 0u) << c.name;
    const auto note = models::parse_asset_frontmatter(slurp(notes[i]));
    ASSERT_TRUE(note) << c.name;
    EXPECT_EQ(note->status, c.requeued ? models::AssetStatus::pending : models::AssetStatus::done) << c.name;
  }
  // Each recording is known again as it now stands: a sweep reads none.
  const std::uint64_t read_before = seen_.recordings_read();
  ASSERT_TRUE(sweep(true));
  EXPECT_EQ(seen_.recordings_read(), read_before);
  EXPECT_EQ(seen_.recordings_known(), 3u) << "the requeued notes' facts are dropped";
}

// A recording whose times lie within the grain of the read that hashed it
// may be rewritten under the same stamp: it is read again at the next sweep.
TEST_F(Reconciler, ARecordingJustWrittenIsReadAgainNextTime) {
  seen_.set_settle_margin_for_tests(3600LL * 1'000'000'000);  // whatever was written lately counts as fresh
  put(dir_ / "rec" / "memo.m4a", "bytes of A");
  put(voice_note("memo.md"), memo_note("memo.m4a", base::file_xxhash(dir_ / "rec" / "memo.m4a").value()));
  for (std::uint64_t sweeps = 1; sweeps <= 2; ++sweeps) {
    ASSERT_TRUE(sweep(true));
    EXPECT_EQ(seen_.recordings_read(), sweeps);
  }
  EXPECT_EQ(seen_.recordings_known(), 0u);
}

// What the sweeps know of recordings is kept across a restart with the
// seen times; a list kept by an older daemon, without them, is still taken,
// and a damaged fact only has its recording read again.
TEST_F(Reconciler, KnownRecordingsAreKeptAcrossARestart) {
  seen_.set_settle_margin_for_tests(0);
  put(dir_ / "rec" / "memo.m4a", "bytes of A");
  put(voice_note("memo.md"), memo_note("memo.m4a", base::file_xxhash(dir_ / "rec" / "memo.m4a").value()));
  ASSERT_TRUE(sweep(true));
  ASSERT_EQ(seen_.recordings_known(), 1u);
  std::uint64_t written = 0;
  keep_sweeps(vault(), 1, seen_, written);
  const std::string bytes = seen_.to_bytes();

  auto full_sweep_of = [&](SeenMtimes& seen) {
    const std::uint64_t before = seen.recordings_read();
    auto counts = run_sweep({.registry_dir = registry(), .recordings_dir = dir_ / "rec", .notes_dir = notes()}, true,
                            seen, &emitter_);
    EXPECT_TRUE(counts);
    EXPECT_EQ(counts.value_or(ReconcileCounts{}).source_changed, 0u);
    return seen.recordings_read() - before;
  };
  KeptSweeps kept = read_kept_sweeps(vault());
  EXPECT_EQ(kept.seen.size(), 1u);
  EXPECT_EQ(full_sweep_of(kept.seen), 0u) << "a restart reads a known recording again";

  // The older list: its mark, and no facts after the times.
  std::string older = bytes.substr(0, bytes.size() - 2 * sizeof(std::uint64_t));
  older.replace(older.find(" 2\n"), 3, " 1\n");
  auto taken = SeenMtimes::from_bytes(older);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 1u);
  EXPECT_EQ(taken->recordings_known(), 0u);

  std::string damaged = bytes;
  damaged.back() = static_cast<char>(damaged.back() ^ 0x5a);
  auto with_damage = SeenMtimes::from_bytes(damaged);
  ASSERT_TRUE(with_damage);
  EXPECT_EQ(full_sweep_of(*with_damage), 1u) << "a damaged fact is taken as true";
  EXPECT_FALSE(SeenMtimes::from_bytes(bytes.substr(0, bytes.size() - 3))) << "a cut list is taken";
  // A count of facts that, times their size, wraps round to the bytes left.
  std::string wrapping = bytes;
  const std::uint64_t huge = (std::uint64_t{1} << 61) + 1;
  wrapping.replace(wrapping.size() - 2 * sizeof huge, sizeof huge, reinterpret_cast<const char*>(&huge), sizeof huge);
  EXPECT_FALSE(SeenMtimes::from_bytes(wrapping));
}

// The sweep's thread, while it waits in its pace.
bool waiting(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// A paced sweep waits between notes to keep to its share of the processor,
// never past its longest time, and ends at once when stopped in a wait.
TEST_F(Reconciler, APacedSweepChecksEveryNoteAndEndsAtOnceWhenStopped) {
  constexpr int kNotes = 70;  // past two looks at the clocks
  for (int i = 0; i < kNotes; ++i) put(voice_note("n" + std::to_string(i) + ".md"), "---\nstatus: done\n---\n");
  const SweepInputs inputs{.registry_dir = registry(), .recordings_dir = dir_ / "rec", .notes_dir = notes()};
  std::stop_source stop;
  // A share no sweep keeps to: it waits until its longest time is up.
  const SweepPace short_pace{.stop = stop.get_token(), .cpu_share = 1e-12, .longest = std::chrono::milliseconds(20)};
  auto counts = run_sweep(inputs, true, seen_, &emitter_, &short_pace);
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->checked, static_cast<std::uint64_t>(kNotes));

  const SweepPace long_pace{.stop = stop.get_token(), .cpu_share = 1e-12, .longest = std::chrono::hours(1)};
  std::atomic<pid_t> thread{0};
  std::optional<Result<ReconcileCounts>> stopped;
  std::thread sweeper([&] {
    thread = static_cast<pid_t>(::syscall(SYS_gettid));
    stopped.emplace(run_sweep(inputs, true, seen_, &emitter_, &long_pace));
  });
  while (thread == 0 || !waiting(thread)) std::this_thread::yield();
  const auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  sweeper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30));
  ASSERT_TRUE(stopped);
  ASSERT_FALSE(*stopped);
  EXPECT_EQ(stopped->error().display(), "The sweep was stopped");
}

TEST_F(Reconciler, RollupLocksAreJudgedByTheirAge) {
  const std::int64_t t = 1'700'000'000;
  testing::LogCapture log;
  EXPECT_FALSE(rollup_lock_is_stale("h:1:" + std::to_string(t - 600), 600, t));
  EXPECT_TRUE(rollup_lock_is_stale("h:1:" + std::to_string(t - 601), 600, t));
  EXPECT_TRUE(rollup_lock_is_stale("h:1:2:3", 600, t));
  EXPECT_TRUE(rollup_lock_is_stale("h:1:soon", 600, t));
  EXPECT_TRUE(rollup_lock_is_stale("h:1:" + std::to_string(t + 3600), 600, t));
  std::vector<std::string> warnings;
  for (const auto& l : log.lines()) warnings.push_back(l.message);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "Invalid lock format: h:1:2:3");
  EXPECT_EQ(warnings[1], "Invalid lock timestamp: soon");
  EXPECT_TRUE(warnings[2].starts_with("Lock timestamp is in the future: h:1:"));
}

TEST_F(Reconciler, StaleRollupLockIsReleasedKeepingEverythingElse) {
  const fs::path day = notes() / "life" / "days" / "2025" / "2025-03-07.md";
  put(day, "---\ntitle: Friday\ntype: day\nlock: h:1:" + std::to_string(now() - 700) +
               "\nrollup_status: processing\nlock_acquired_at: x\ntags: [a, b]\n---\n\nThe day.\n---\nmore\n");
  const fs::path fresh = notes() / "life" / "weeks" / "w.md";
  const std::string fresh_text =
      "---\ntype: week\nrollup_status: processing\nlock: h:1:" + std::to_string(now()) + "\n---\nbody\n";
  put(fresh, fresh_text);
  put(notes() / "life" / "months" / "bad.md", "---\nrollup_status: done\n---\n");  // no type
  put(notes() / "life" / "years" / "Y.MD", "---\ntype: year\nrollup_status: x\nlock: bad\n---\n");
  auto counts = sweep(true);
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->checked, 3u);
  EXPECT_EQ(counts->reset, 1u);
  EXPECT_EQ(
      slurp(day),
      "---\ntype: day\nrollup_status: pending\nlock: null\ntitle: Friday\ntags: [a, b]\n---\n\nThe day.\n---\nmore\n");
  EXPECT_EQ(slurp(fresh), fresh_text);
  auto events = testing::drain_events(rx_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "rollup-updated");
  EXPECT_EQ(events[0].payload.as_string(), day.string());
}

// The life story's month note is the month's rollup note: once the person
// saves a month the rollup readers read it as that rollup, done.
TEST_F(Reconciler, AMonthTheLifeStoryStartedReadsAsTheMonthsRollup) {
  const fs::path months = notes() / "life" / "months";
  ASSERT_TRUE(life::edit_life_month(months, "2026-03", "March."));
  qm::testing::LogCapture logs;
  auto counts = sweep(true);
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->checked, 1u);
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find("Failed to parse"), std::string::npos) << line.message;
  const std::string text = slurp(months / "2026" / "03.md");
  auto split = base::split_frontmatter(text);
  ASSERT_TRUE(split);
  auto rollup = rollups::read_rollup_frontmatter(split->frontmatter);
  ASSERT_TRUE(rollup) << rollup.error().display();
  EXPECT_EQ(rollup->type, "monthly-rollup");
  EXPECT_EQ(rollup->rollup_status, "done");
  EXPECT_EQ(rollup->year, 2026);
  EXPECT_EQ(rollup->month, 3u);
  EXPECT_EQ(rollup->date_end, "2026-03-31");
  EXPECT_NE(text.find("entry: drafted"), std::string::npos);
}

// The times of many notes kept, changed, erased and kept again, through
// the table's growth and its rebuilds without the erased.
TEST(ReconcilerSeenTimes, EveryNoteKeepsItsOwnTimeThroughGrowthAndErasure) {
  SeenMtimes seen;
  const auto time = [](int i) { return fs::file_time_type(fs::file_time_type::duration(1'000'000LL * i + 7)); };
  const auto path = [](int i) {
    return "/vault/Registry/alice/voice/" + std::to_string(i / 1000) + "/" + std::to_string(i) + ".md";
  };
  constexpr int kNotes = 20'000;
  for (int i = 0; i < kNotes; ++i) seen.set(path(i), time(i));
  for (int i = 0; i < kNotes; i += 2) seen.erase(path(i));
  for (int round = 0; round < 3; ++round)
    for (int i = 1; i < kNotes; i += 2) seen.set(path(i), time(i + round));  // changed in place
  for (int i = 0; i < kNotes; i += 4) seen.set(path(i), time(-i));           // back after erasure
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNotes / 2 + kNotes / 4));
  for (int i = 0; i < kNotes; ++i) {
    const auto found = seen.find(path(i));
    if (i % 4 == 0)
      EXPECT_EQ(found, time(-i)) << i;
    else if (i % 2 == 0)
      EXPECT_FALSE(found) << i;
    else
      EXPECT_EQ(found, time(i + 2)) << i;
  }
  seen.erase("/never/kept.md");
  EXPECT_FALSE(SeenMtimes().find("/any.md"));
}

TEST(ReconcilerRules, TimestampsAndLifeEntryStates) {
  EXPECT_FALSE(timestamps_differ("2025-03-07T10:00:00Z", "2025-03-07T10:00:00Z"));
  EXPECT_FALSE(timestamps_differ("2025-03-07T10:00:00Z", "2025-03-07 12:00:00+02:00"));
  EXPECT_FALSE(timestamps_differ("2025-03-07T10:00:00Z", "2025-03-07T10:00:00.5Z"));
  EXPECT_TRUE(timestamps_differ("2025-03-07T10:00:00Z", "2025-03-07T10:00:01Z"));
  EXPECT_TRUE(timestamps_differ("yesterday", "2025-03-07T10:00:01Z"));

  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"entry_edited: true\nstatus: outline", "edited"},
      {"entry_edited: 'true'", "archive"},
      {"entry: '   '", "archive"},
      {"entry: Some words", "drafted"},
      {"status: '  outline '", "outline"},
      {"status: Drafted", "archive"},
      {"status: drafted", "drafted"},
      {"title: x", "archive"},
  };
  for (const auto& [yaml, state] : cases) {
    auto v = codec::yaml::read_mapping(yaml);
    ASSERT_TRUE(v) << yaml;
    EXPECT_EQ(life_entry_state(*v), state) << yaml;
  }
}

}  // namespace
}  // namespace qm::workers::reconciler
