// The daemon as a real process transcribing voice memos with the speech
// engine `vudu` beside it: a spoken recording made at test time and its
// pending note, as an import writes them, go through the scanner, the queue,
// the engine and the note writer; and the ways that road breaks.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "core-lib/services/transcription/pending_voice_asset.h"
#include "base/rfc3339.h"
#include "core/models/asset_frontmatter.h"
#include "daemon-program/daemon_process_fixture.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/speech.h"

namespace {

using namespace daemon_process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace models = qm::models;

constexpr std::string_view kWords = "please call me tomorrow morning about the meeting";

// Every file below `root` whose name ends in ".tmp".
std::vector<fs::path> temp_files(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(".tmp")) found.push_back(it->path());
  return found;
}

// A vault whose person has transcription and voice-memo capture on, with the
// speech model that ships with the program.
class VoiceVault : public OnboardedVault {
 protected:
  void SetUp() override {
    OnboardedVault::SetUp();
    // This process writes the pending notes through the import's own writer,
    // so it reads the same configuration as the daemon.
    env_.set("HOME", (dir_ / "home").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    env_.set("QM_CONFIG_DIR", (vault() / ".tallyfern").string());
    env_.set("TMPDIR", dir_.path().string());
    models::AppConfig config = onboarded_config(vault());
    config.whisper_model = "pocketsphinx-en-us";
    config.features = models::AppFeatures{};
    config.features->transcribe_audio = true;
    config.features->capture_voice_memos = true;
    fs::create_directories(vault() / "Registry" / "alice" / "voice");
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
  }

  fs::path voice() const { return vault() / "Registry" / "alice" / "voice"; }

  // `words` spoken by flite, as an m4a file in the voice folder.
  fs::path record(const std::string& name, std::string_view words = kWords) {
    const fs::path wav = dir_ / (name + ".wav");
    const fs::path m4a = voice() / (name + ".m4a");
    EXPECT_TRUE(qm::testing::make_speech(wav, words));
    const std::string convert =
        "ffmpeg -nostdin -y -loglevel error -i '" + wav.string() + "' -c:a aac '" + m4a.string() + "'";
    EXPECT_EQ(std::system(convert.c_str()), 0);
    return m4a;
  }

  // The pending note of an imported recording, written by the import's writer.
  fs::path pending_note(const fs::path& recording, const std::string& stem) {
    qm::services::PendingVoiceInputs in;
    in.source_audio = recording;
    in.note_stem = stem;
    in.imported_file_name = recording.filename().string();
    in.captured_at = qm::base::UtcTime::from(std::chrono::system_clock::now());
    in.note_time = in.captured_at;
    in.voice_source = models::VoiceSource::cli_imported;
    auto note = qm::services::create_pending_voice_asset(in, nullptr);
    EXPECT_TRUE(note) << (note ? "" : note.error().display());
    return note ? *note : fs::path();
  }

  std::optional<models::AssetFrontmatter> front_matter(const fs::path& note) const {
    auto fm = models::read_asset_note(slurp(note));
    if (!fm) return std::nullopt;
    return *fm;
  }
  bool audio_is(const fs::path& note, models::AudioStatus status) const {
    auto fm = front_matter(note);
    return fm && fm->audio_status == status;
  }

  // Starts the daemon with short timers and `script` for the engine. The
  // engine's stall limit stays generous: the real engine on a busy machine
  // can be silent for seconds while it loads its model.
  pid_t start_daemon(const std::string& script = {}, std::vector<std::string> more = {}) {
    std::vector<std::string> env = {"QM_DAEMON_WATCH_INTERVAL_MS=200", "QM_DAEMON_SETUP_GATE_POLL_MS=100",
                                    "QM_DAEMON_GPU_SCAN_MS=200", "QM_DAEMON_ENGINE_STALL_MS=60000",
                                    "TMPDIR=" + dir_.path().string()};
    if (!script.empty()) {
      const fs::path file = dir_ / ("script-" + std::to_string(started_.size()) + ".json");
      std::ofstream(file) << script;
      env.push_back("VUDU_SCRIPT=" + file.string());
    }
    env.insert(env.end(), more.begin(), more.end());
    return start({}, std::nullopt, env);
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(slurp(*port_file()))); }
  // One whole reply of a GET on the daemon.
  std::string get(const std::string& path) const {
    OpenRequest request(port(), path);
    std::string got;
    eventually([&] { return (got = request.read()).ends_with("}"); }, 5s);
    return got;
  }
  bool status_has(const std::string& text) const { return get("/status").find(text) != std::string::npos; }

  qm::testing::ScopedEnv env_;
};

// The position of `text` in `hay` at or after `from`; npos when absent.
std::size_t at(const std::string& hay, const std::string& text, std::size_t from = 0) { return hay.find(text, from); }

TEST_F(VoiceVault, ARecordedMemoIsFoundQueuedTranscribedAndWrittenWithItsEventsInOrder) {
  start_daemon();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  EXPECT_NE(err(0).find("  [worker] gpu_scheduler \xe2\x80\x94 started\n"), std::string::npos) << err(0);
  OpenRequest progress(port(), "/progress");
  ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); })) << progress.read();

  const fs::path recording = record("memo");
  const std::string recorded = slurp(recording);
  const fs::path note = pending_note(recording, "memo");
  ASSERT_TRUE(eventually([&] { return audio_is(note, models::AudioStatus::done); }, 90s)) << slurp(note) << err(0);

  const auto fm = front_matter(note);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->status, models::AssetStatus::done);
  EXPECT_FALSE(fm->lock);
  ASSERT_TRUE(fm->transcription);  // read from the body's transcript section
  for (const char* word : {"tomorrow", "meeting"})
    EXPECT_NE(fm->transcription->find(word), std::string::npos) << slurp(note);
  const std::string text = slurp(note);
  EXPECT_EQ(text.find("Pending transcription"), std::string::npos) << text;
  EXPECT_NE(text.find("## Transcription"), std::string::npos) << text;
  EXPECT_EQ(slurp(recording), recorded);  // auto-delete is off: the recording stays whole
  EXPECT_TRUE(temp_files(vault()).empty());

  // The events of the job, in order: claimed, engine started, text as it
  // grows, the final status, then the loop's completion.
  ASSERT_TRUE(eventually([&] { return progress.saw("\"event\":\"gpu-scheduler-completed\""); })) << progress.read();
  const std::string events = progress.read();
  const std::size_t picked = at(events, "\"detail\":\"picked_up\"");
  const std::size_t started = at(events, "\"detail\":\"transcription_started\"", picked);
  const std::size_t segment = at(events, "\"detail\":\"segment_1\"", started);
  const std::size_t done = at(events, "\"detail\":\"completed\"", segment);
  const std::size_t completed = at(events, "\"event\":\"gpu-scheduler-completed\"", done);
  EXPECT_NE(picked, std::string::npos) << events;
  EXPECT_NE(started, std::string::npos) << events;
  EXPECT_NE(segment, std::string::npos) << events;
  EXPECT_NE(done, std::string::npos) << events;
  EXPECT_NE(completed, std::string::npos) << events;
  EXPECT_NE(events.find("\"outcome\":\"success\",\"reason\":null", completed), std::string::npos) << events;
  EXPECT_NE(events.find("\"status\":\"done\"", done), std::string::npos) << events;
}

TEST_F(VoiceVault, StatusShowsTheQueueAndAKilledDaemonLeavesNothingStuck) {
  const fs::path first = pending_note(record("first"), "first");
  const fs::path second = pending_note(record("second"), "second");
  const std::string first_audio = slurp(voice() / "first.m4a");
  // The engine takes its time: one progress report a second, then it waits.
  start_daemon(R"({"transcribe": [{"events": ["{\"type\":\"progress\",\"progress\":5}",
                                             "{\"type\":\"segment\",\"start\":0,\"end\":1,\"text\":\" slow\"}"],
                                  "delay_ms": 1000, "then": "stall"}]})",
               {"QM_DAEMON_ENGINE_STALL_MS=600000"});
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] {
    return status_has("\"transcription_active\":true,\"processing_active\":true,\"pending_items\":1");
  })) << get("/status");
  EXPECT_TRUE(status_has("\"dispatch_idle\":false")) << get("/status");
  // One of the two is being transcribed (claimed with the daemon's lock).
  ASSERT_TRUE(eventually([&] {
    return audio_is(first, models::AudioStatus::processing) || audio_is(second, models::AudioStatus::processing);
  }));
  ASSERT_TRUE(eventually([&] { return has(0, "\"detail\":\"segment_1\"") || has(0, "Transcribing voice memo"); }));
  ::kill(started_[0], SIGKILL);
  ::waitpid(started_[0], nullptr, 0);

  // A new start, with the engine's real answers: both notes end transcribed.
  start_daemon();
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  ASSERT_TRUE(eventually(
      [&] { return audio_is(first, models::AudioStatus::done) && audio_is(second, models::AudioStatus::done); }, 120s))
      << slurp(first) << slurp(second) << err(1);
  // The claimed note is put back either by the transcription worker's own
  // retry or, when it sweeps first, by the reconciler (its lock is dead).
  EXPECT_TRUE(err(1).find("Retrying stuck Processing") != std::string::npos ||
              err(1).find("Reset stale lock on ") != std::string::npos)
      << err(1);
  EXPECT_EQ(slurp(voice() / "first.m4a"), first_audio);
  EXPECT_TRUE(temp_files(vault()).empty());
  EXPECT_TRUE(eventually([&] { return status_has("\"dispatch_idle\":true"); })) << get("/status");
  EXPECT_TRUE(status_has("\"pending_items\":0")) << get("/status");
}

TEST_F(VoiceVault, AStalledEngineEndsTheJobAsFailedWithTheWordsItHadHeard) {
  const fs::path note = pending_note(record("memo"), "memo");
  const std::string audio = slurp(voice() / "memo.m4a");
  // The engine hears a few words, then says nothing more for three seconds.
  start_daemon(R"({"transcribe": [{"events": ["{\"type\":\"progress\",\"progress\":5}",
      "{\"type\":\"segment\",\"start\":0,\"end\":1,\"text\":\" the first words\"}"], "then": "stall"}]})",
               {"QM_DAEMON_ENGINE_STALL_MS=3000"});
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  OpenRequest progress(port(), "/progress");
  ASSERT_TRUE(eventually([&] { return audio_is(note, models::AudioStatus::failed); }, 60s)) << slurp(note) << err(0);
  auto fm = front_matter(note);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->transcription_error, "Transcription stalled \xe2\x80\x94 no progress from sona for 10 minutes");
  EXPECT_FALSE(fm->lock);
  EXPECT_NE(slurp(note).find("the first words"), std::string::npos) << slurp(note);
  EXPECT_EQ(slurp(voice() / "memo.m4a"), audio);
  EXPECT_TRUE(temp_files(vault()).empty());
  // The job ran to its written end; its note says it failed.
  EXPECT_TRUE(eventually([&] { return progress.saw("\"event\":\"gpu-scheduler-completed\""); })) << progress.read();
  EXPECT_TRUE(progress.saw("\"audio_status\":\"failed\",\"detail\":\"completed\"")) << progress.read();
  EXPECT_FALSE(progress.saw("\"status\":\"done\"")) << progress.read();
}

TEST_F(VoiceVault, AnEngineThatDiesMidAnswerIsStartedAgainAndTheMemoEndsTranscribed) {
  const fs::path note = pending_note(record("memo"), "memo");
  // The first engine answers and then goes quiet, until it is killed.
  start_daemon(R"({"transcribe": [{"events": ["{\"type\":\"progress\",\"progress\":5}"], "then": "stall"}]})",
               {"QM_DAEMON_ENGINE_STALL_MS=600000"});
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] { return has(0, "Vudu response stream started"); })) << err(0);
  // The engine the daemon runs now: its newest child named vudu.
  pid_t engine = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(it->path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (stat.find("(vudu) ") == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    pid_t ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == started_[0] && state != 'Z')
      engine = std::max(engine, static_cast<pid_t>(std::stoi(name)));
  }
  ASSERT_NE(engine, 0);
  // Engines started from now on answer for real.
  std::ofstream(dir_ / "script-0.json", std::ios::trunc) << "{}";
  // Not the test's child: killed only while it is still the daemon's engine.
  EXPECT_TRUE(qm::testing::signal_if_still(engine, SIGKILL, [&](const qm::platform::ProcessFacts& p) {
    return p.parent_pid == started_[0] && p.exe && p.exe->filename() == "vudu";
  })) << "the engine ended before it was killed";
  ASSERT_TRUE(eventually([&] { return audio_is(note, models::AudioStatus::done); }, 90s)) << slurp(note) << err(0);
  auto fm = front_matter(note);
  ASSERT_TRUE(fm && fm->transcription);
  EXPECT_NE(fm->transcription->find("meeting"), std::string::npos) << slurp(note);
  EXPECT_FALSE(fm->lock);
  EXPECT_TRUE(temp_files(vault()).empty());
}

TEST_F(VoiceVault, ARecordingThatIsNoAudioEndsNotApplicableAndIsKept) {
  const fs::path recording = voice() / "noise.m4a";
  std::ofstream(recording) << "this is not audio at all";
  // A recording finished long ago (one still being written is retried).
  fs::last_write_time(recording, fs::file_time_type::clock::now() - std::chrono::hours(3));
  const fs::path note = pending_note(recording, "noise");
  start_daemon();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] { return audio_is(note, models::AudioStatus::not_applicable); }, 60s))
      << slurp(note) << err(0);
  auto fm = front_matter(note);
  ASSERT_TRUE(fm);
  EXPECT_FALSE(fm->lock);
  EXPECT_TRUE(fs::exists(recording));
  EXPECT_TRUE(temp_files(vault()).empty());
}

// A full disk where the engine stores the upload passes once there is room:
// the note waits, is not failed for good, and is transcribed on a later pass.
TEST_F(VoiceVault, AFullDiskAtTheEnginesUploadLeavesTheMemoToBeTriedAgain) {
  const fs::path note = pending_note(record("memo"), "memo");
  start_daemon(R"({"transcribe": [{"status": 400, "body":
      "{\"error\":{\"message\":\"cannot store the upload: No space left on device\",\"code\":\"invalid_request\"}}"},
      {}]})");
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually(
      [&] { return audio_is(note, models::AudioStatus::done) || audio_is(note, models::AudioStatus::failed); }, 90s))
      << slurp(note) << err(0);
  auto fm = front_matter(note);
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->audio_status, models::AudioStatus::done) << slurp(note);
  EXPECT_FALSE(fm->transcription_error) << slurp(note);
  EXPECT_FALSE(fm->lock);
  ASSERT_TRUE(fm->transcription);
  EXPECT_NE(fm->transcription->find("meeting"), std::string::npos) << slurp(note);
  EXPECT_TRUE(has(0, "No space left on device")) << err(0);
  // The refused attempt counts as no failure.
  EXPECT_NE(get("/gpu-scheduler").find("\"session_failed\":0"), std::string::npos) << get("/gpu-scheduler");
}

// A full disk at the final note write loses nothing: the transcript is kept,
// the note offered again, and written as soon as the disk takes it.
TEST_F(VoiceVault, AFullDiskAtTheNoteWriteKeepsTheTranscriptAndWritesItWhenSpaceReturns) {
  const fs::path note = pending_note(record("memo"), "memo");
  // The engine answers with a transcript larger than any file the daemon may
  // write: every write of the note fails as on a full disk.
  std::string huge;
  while (huge.size() < 2 * 1024 * 1024) huge += " word";
  const std::string script = R"({"transcribe": [{"events": ["{\"type\":\"segment\",\"start\":0,\"end\":1,\"text\":\")" +
                             huge + R"(\"}", "{\"type\":\"result\",\"text\":\")" + huge + R"(\"}"]}]})";
  const fs::path script_file = dir_ / "huge.json";
  std::ofstream(script_file) << script;
  pid_t daemon = 0;
  {
    qm::testing::FileSizeLimit full_disk(1024 * 1024);  // inherited by the daemon
    daemon = start_daemon({}, {"VUDU_SCRIPT=" + script_file.string()});
  }
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] { return has(0, "Holding the transcript of " + note.string()); }, 60s)) << err(0);
  // Meanwhile the note is whole and claims no transcript it lacks.
  auto fm = front_matter(note);
  ASSERT_TRUE(fm) << slurp(note);
  EXPECT_NE(fm->audio_status, models::AudioStatus::done);
  EXPECT_NE(slurp(note).find("Pending transcription"), std::string::npos);

  // Space returns: the held transcript reaches the note without a second
  // transcription (the engine's script has only the one answer).
  struct rlimit unlimited {
    RLIM_INFINITY, RLIM_INFINITY
  };
  ASSERT_EQ(::prlimit(daemon, RLIMIT_FSIZE, &unlimited, nullptr), 0);
  ASSERT_TRUE(eventually([&] { return audio_is(note, models::AudioStatus::done); }, 60s)) << err(0);
  fm = front_matter(note);
  ASSERT_TRUE(fm);
  EXPECT_FALSE(fm->lock);
  ASSERT_TRUE(fm->transcription);
  EXPECT_GE(fm->transcription->size(), huge.size() - 1) << fm->transcription->substr(0, 80);
  // Once, in the body; or, when the space returned between a retry's full
  // write and its front-matter fallback, kept in the front matter only, the
  // fallback's own outcome.
  EXPECT_LT(slurp(note).size(), 2 * huge.size());
  if (slurp(note).find("Pending transcription") != std::string::npos) {
    EXPECT_TRUE(has(0, "Fallback frontmatter write succeeded for")) << err(0);
  }
  EXPECT_TRUE(fs::exists(voice() / "memo.m4a"));
  EXPECT_TRUE(temp_files(vault()).empty());
  // The note is done a moment before the daemon says so in its log.
  EXPECT_TRUE(eventually([&] { return has(0, "The held outcome of " + note.string() + " is in the note now"); }, 10s))
      << err(0);
}

// Every file below `root` with its bytes and permission bits, links as
// where they lead.
std::map<fs::path, std::string> snapshot(const fs::path& root) {
  std::map<fs::path, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status own = fs::symlink_status(it->path(), ec);
    std::string what = std::to_string(static_cast<unsigned>(own.permissions()));
    if (fs::is_symlink(own))
      what += " -> " + fs::read_symlink(it->path(), ec).string();
    else if (fs::is_regular_file(own))
      what += " " + slurp(it->path());
    files[it->path()] = what;
  }
  return files;
}

// A vault of hostile entries: notes that are links to files elsewhere, a
// folder that is a link to elsewhere, a FIFO named like a note, links
// planted at the temporary names writers once used, a note whose recording
// lies elsewhere. The daemon indexes and transcribes what is the vault's
// own, reads no recording elsewhere, and changes nothing outside it.
TEST_F(VoiceVault, AVaultOfHostileEntriesChangesNothingOutsideIt) {
  models::AppConfig config =
      qm::codec::read_from_text<models::AppConfig>(slurp(vault() / ".tallyfern" / "config.json")).value();
  config.auto_delete_recording_after_transcription = true;
  std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
      << qm::codec::to_json_text(config, qm::json::Layout::pretty);

  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "secret.txt") << "keep me";
  fs::permissions(outside / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
  // A recording elsewhere, and pending notes elsewhere that name it.
  const fs::path far_recording = record("far");
  fs::rename(far_recording, outside / "far.m4a");
  const fs::path victim = pending_note(record("victim"), "victim");
  fs::rename(victim, outside / "victim.md");
  fs::rename(voice() / "victim.m4a", outside / "victim.m4a");
  const fs::path deep = pending_note(record("deep"), "deep");
  fs::rename(deep, outside / "folder" / "deep.md");
  fs::rename(voice() / "deep.m4a", outside / "folder" / "deep.m4a");

  // The vault's own: a memo, and a note whose recording lies elsewhere.
  const fs::path memo = pending_note(record("memo"), "memo");
  const fs::path ext = pending_note(record("ext"), "ext");
  fs::remove(voice() / "ext.m4a");
  auto ext_fm = front_matter(ext);
  ASSERT_TRUE(ext_fm);
  ext_fm->source_file = (outside / "far.m4a").string();
  std::ofstream(ext, std::ios::trunc) << "---\n"
                                      << models::asset_frontmatter_to_yaml(*ext_fm).value()
                                      << "---\n\n_Pending transcription..._\n";

  // The hostile entries.
  fs::create_symlink(outside / "victim.md", voice() / "linked.md");
  fs::create_directory_symlink(outside / "folder", voice() / "away");
  ASSERT_EQ(::mkfifo((voice() / "fifo.md").c_str(), 0600), 0);
  for (const char* name : {"memo.tmp", "memo.md.tmp", "ext.tmp"})
    fs::create_symlink(outside / "secret.txt", voice() / name);
  fs::create_symlink(outside / "secret.txt", vault() / ".tallyfern" / "config.tmp");

  const auto before = snapshot(outside);
  start_daemon();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] { return audio_is(memo, models::AudioStatus::done); }, 120s)) << slurp(memo) << err(0);
  // A recording outside the vault and the person's media folders is never
  // read on a note's word: whoever writes a note could name any file.
  ASSERT_TRUE(eventually([&] { return audio_is(ext, models::AudioStatus::failed); }, 120s)) << slurp(ext) << err(0);
  EXPECT_NE(front_matter(ext)->transcription_error.value_or("").find("it lies outside the vault"), std::string::npos)
      << slurp(ext);
  // The memo's own recording is deleted as asked (when its transcript is
  // whole), just after the note is written; the one elsewhere never is.
  if (!front_matter(memo)->transcription_partial) {
    EXPECT_TRUE(eventually([&] { return !fs::exists(voice() / "memo.m4a"); }));
  }
  // Only the vault's own notes are indexed; each note leading elsewhere is
  // named in one warning.
  ASSERT_TRUE(eventually([&] { return indexed_count() == 2; })) << indexed_count() << err(0);
  for (const fs::path& left : {voice() / "linked.md", voice() / "away" / "deep.md"}) {
    const std::string line = "Leaving out " + left.string() + ": it leads to ";
    const std::string log = err(0);
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << left << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << left;
  }
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_TRUE(fs::is_fifo(voice() / "fifo.md"));
}

}  // namespace
