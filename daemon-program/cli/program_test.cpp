// The program as a person runs it: a real process, its standard output,
// standard error and exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core/models/config_record.h"
#include "daemon-program/cli/dispatch.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/speech.h"

extern char** environ;

namespace qm::cli {
namespace {
namespace fs = std::filesystem;

struct RunOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

RunOutcome run(const std::vector<std::string>& args, const fs::path& scratch, std::string_view input = "") {
  const fs::path in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
  std::ofstream(in, std::ios::binary) << input;
  std::vector<std::string> argv_s{qm::build_paths::daemon_program()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  RunOutcome r;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = qm::testing::TempDir::read(out);
  r.err = qm::testing::TempDir::read(err);
  return r;
}

// `seconds` of silence as a 16 kHz mono WAV file, made by the converter.
bool make_silence(const fs::path& wav, int seconds) {
  platform::SpawnOptions o;
  o.program = "ffmpeg";
  o.args = {
      "-nostdin",  "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", std::to_string(seconds),
      wav.string()};
  auto r = platform::run_captured(o, std::chrono::milliseconds(60000));
  return r && r->status.success();
}

// A fresh home for the program: its own configuration, data and vault.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.set("QM_CONFIG_DIR", (tmp_ / "vault" / ".tallyfern").string());
    env_.unset("QM_LOG");
    fs::create_directories(tmp_ / "scratch");
    config::invalidate_config_cache();
  }
  void TearDown() override { config::invalidate_config_cache(); }
  RunOutcome run_cli(const std::vector<std::string>& args, std::string_view input = "") {
    return run(args, tmp_ / "scratch", input);
  }

  void make_vault() {
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = (tmp_ / "vault").string();
    ASSERT_TRUE(config::save_config(config));
    config::invalidate_config_cache();
    auto note = [&](std::string_view rel, std::string_view text) {
      tmp_.write("vault/Registry/" + std::string(rel), text);
    };
    note("me/photos/a.md", "---\nstatus: done\nvisual_status: done\ncaptured_at: 2019-03-01T10:00:00Z\n---\n");
    note("me/photos/b.md", "---\nstatus: done\nvisual_status: done\ncaptured_at: 2019-04-01T10:00:00Z\n---\n");
    note("me/photos/c.md", "---\nstatus: pending\nvisual_status: pending\ncaptured_at: 2019-05-01T10:00:00Z\n---\n");
    note("me/media/v.md", "---\nstatus: pending\nmedia_type: video\ncaptured_at: 2021-01-01T10:00:00Z\n---\n");
    auto index = index::open_registry_index(tmp_ / "vault" / "Registry");
    ASSERT_TRUE(index) << index.error().display();
    auto rebuilt = index::rebuild_registry_index(**index, [](std::uint32_t, std::string_view) {});
    ASSERT_TRUE(rebuilt) << rebuilt.error().display();
  }

  qm::testing::ScopedEnv env_;
  qm::testing::TempDir tmp_;
};

TEST_F(Program, ExitStatusesAndStreams) {
  RunOutcome none = run_cli({});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, root_help("quillmoor_daemon"));
  EXPECT_EQ(none.err, "");

  RunOutcome version = run_cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, version_line() + "\n");

  RunOutcome bad = run_cli({"daemon", "--port", "70000"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("error: invalid value '70000' for '--port <PORT>'")) << bad.err;

  RunOutcome refused = run_cli({"transcribe", "clip.m4a", "--translate"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("Error: ")) << refused.err;
}

TEST_F(Program, ParseTimeLogsReportsEachNotesMinutes) {
  const fs::path vault = tmp_ / "given";
  RunOutcome missing = run_cli({"parse-time-logs", vault.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Time logs source directory not found: " + (vault / "Notes/time-logs").string() +
                             " (configured as 'time-logs' in Obsidian plugin settings)\n");

  tmp_.write("given/Notes/time-logs/2024/rovu.md", "start 2024-01-15 09:00\n10:30, wrote\n");
  tmp_.write("given/Notes/time-logs/odd.md", "start 2024-01-15 09:00\n10:00, a\npause->\n11:00, b\n");
  RunOutcome first = run_cli({"parse-time-logs", vault.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  const std::string notes = (vault / "Notes").string();
  EXPECT_EQ(first.err, "Source:  " + notes + "/time-logs\nOutput:  " + notes +
                           "/parsed-time-logs\nFactor:  1 (global default, per-file frontmatter overrides)\n\n"
                           "Tracked minutes (before -> after):\n"
                           "  2024/rovu: (new) -> 90 min\n"
                           "  odd: (new) -> 120 min  [Warnings]\n\n"
                           "Done!\n  Parsed:  2\n  Skipped: 0 (unchanged)\n  Total:   2\n"
                           "  Changed: 2 log(s) with a different tracked-minutes total\n"
                           "  Warned:  1 log(s) did not parse cleanly:\n    - time-logs/odd.md [Warnings]\n");
  EXPECT_TRUE(fs::exists(vault / "Notes/parsed-time-logs/2024/rovu/data.json"));

  RunOutcome skipped = run_cli({"parse-time-logs", vault.string()});
  EXPECT_TRUE(skipped.err.ends_with("\n\nDone!\n  Parsed:  0\n  Skipped: 2 (unchanged)\n  Total:   2\n"))
      << skipped.err;

  tmp_.write("given/Notes/time-logs/2024/rovu.md", "start 2024-01-15 09:00\n10:00, wrote\n");
  RunOutcome forced = run_cli({"parse-time-logs", vault.string(), "--force"});
  EXPECT_NE(forced.err.find("Mode:    force (re-parse all)\n"), std::string::npos);
  EXPECT_NE(forced.err.find("  2024/rovu: 90 -> 60 min  (-30)\n"), std::string::npos) << forced.err;
  EXPECT_NE(forced.err.find("  odd: 120 min (unchanged)  [Warnings]\n"), std::string::npos) << forced.err;
}

TEST_F(Program, StatsOfAVault) {
  RunOutcome missing = run_cli({"stats"});
  EXPECT_EQ(missing.status, 1);
  // Without a configuration file the vault is the folder that holds QM_CONFIG_DIR.
  // Only what the person asked for: the log lines went to the log file.
  EXPECT_EQ(missing.err, "Error: Registry path not found: " + (tmp_ / "vault" / "Registry").string() + "\n");
  const std::string log = qm::testing::TempDir::read(program_log_file());
  EXPECT_NE(log.find(" INFO quillmoor::services::config_service: Config file not found; deriving vault root"),
            std::string::npos)
      << log;
  RunOutcome verbose = run_cli({"stats", "--verbose"});
  EXPECT_NE(verbose.err.find("info: Config file not found; deriving vault root"), std::string::npos) << verbose.err;
  EXPECT_FALSE(fs::exists(index::registry_index_db_path())) << "no index file is made for a missing registry";

  make_vault();
  const std::string registry = (tmp_ / "vault" / "Registry").string();
  const std::string index_path = index::registry_index_db_path().string();
  RunOutcome text = run_cli({"stats"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, "Registry Index Statistics\n=========================\nRegistry path: " + registry +
                          "\nIndex path: " + index_path +
                          "\n\nItem Counts:\n  Photos:      3\n  Videos:      1\n  Voice Memos: 0\n  Time Entries:0\n"
                          "  Total:       4\n\nYear Bands (Progress Through Time):\n  2021: 0 / 1 (0%)\n"
                          "  2019: 2 / 3 (67%)\n");

  RunOutcome json = run_cli({"stats", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(
      json.out.starts_with("{\n  \"counts\": {\n    \"photos\": 3,\n    \"time_entries\": 0,\n"
                           "    \"total\": 4,\n    \"videos\": 1,\n    \"voice_memos\": 0\n  },\n"))
      << json.out;
  EXPECT_NE(json.out.find("\"percent_complete\": 67.0,"), std::string::npos) << json.out;
  EXPECT_TRUE(json.out.ends_with("\n  ]\n}\n")) << json.out;
}

TEST_F(Program, HelperCommandsSpeakJsonOnStandardStreams) {
  struct Case {
    std::vector<std::string> args;
    std::string_view input;
    int status;
    std::string out;
    std::string err;  // the end of standard error
  };
  const std::string nothing = R"({"locality":null,"country":null,"adminArea":null,"subLocality":null,"error":null})";
  const std::string probe =
      R"({"status":"unsupported_on_linux","granted":false,"photo_count":null,"error":"no photo library on this platform"})"
      "\n";
  const Case cases[] = {
      {{"fetch-cloud-ids"}, "[]", 0, "{}\n", ""},
      {{"fetch-cloud-ids"}, R"(["A1/L0/001", "B2"])", 0, "{}\n", ""},
      {{"fetch-cloud-ids"},
       "[1]",
       1,
       "",
       "Error: Invalid JSON input: invalid type: integer `1`, expected a string at line 1 column 2. Expected a JSON "
       "array of strings.\n"},
      {{"fetch-cloud-ids"},
       "",
       1,
       "",
       "Error: Invalid JSON input: EOF while parsing a value at line 1 column 0. Expected a JSON array of strings.\n"},
      {{"geocode-batch"}, "[]", 0, "[]\n", ""},
      {{"geocode-batch", "--pacing-millis=-5"},
       R"([{"latitude": 0, "longitude": -140}])",
       0,
       "[" + nothing + "]\n",
       ""},
      {{"geocode-batch"},
       R"([{"latitude": 1}])",
       1,
       "",
       "Error: could not read coordinates from stdin as JSON: missing field `longitude` at line 1 column 16\n"},
      {{"geocode-batch"}, "\xff", 1, "", "Error: stream did not contain valid UTF-8\n"},
      {{"photos-probe"}, "", 0, probe, ""},
      {{"photos-probe", "--with-data"}, "", 0, probe, ""},
  };
  for (const Case& c : cases) {
    RunOutcome r = run_cli(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.input << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.input;
    EXPECT_TRUE(r.err.ends_with(c.err)) << c.args[0] << " " << c.input << "\n" << r.err;
  }

  // Order and count are kept, duplicates included; places come from the built-in table.
  RunOutcome towns =
      run_cli({"geocode-batch"}, R"([[51.5074, -0.1278], {"latitude": 0, "longitude": -140}, [51.5074, -0.1278]])");
  ASSERT_EQ(towns.status, 0) << towns.err;
  const std::size_t first = towns.out.find(R"("country":"United Kingdom")");
  EXPECT_NE(first, std::string::npos) << towns.out;
  EXPECT_NE(towns.out.find(R"("country":"United Kingdom")", first + 1), std::string::npos) << towns.out;
  EXPECT_NE(towns.out.find(nothing), std::string::npos) << towns.out;
}

TEST(ProgramEntry, AgentFolderOfTheVault) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  env.unset("CLAUDE_CONFIG_DIR");
  env.set("QM_CONFIG_DIR", tmp.path().string());
  point_agent_at_vault_folder();
  EXPECT_EQ(std::getenv("CLAUDE_CONFIG_DIR"), nullptr) << "no claude folder yet";
  tmp.write("claude", "a file is not a folder");
  point_agent_at_vault_folder();
  EXPECT_EQ(std::getenv("CLAUDE_CONFIG_DIR"), nullptr);
  fs::remove(tmp / "claude");
  fs::create_directory(tmp / "claude");
  point_agent_at_vault_folder();
  ASSERT_NE(std::getenv("CLAUDE_CONFIG_DIR"), nullptr);
  EXPECT_EQ(std::string(std::getenv("CLAUDE_CONFIG_DIR")), (tmp / "claude").string());
  env.set("CLAUDE_CONFIG_DIR", "");
  point_agent_at_vault_folder();
  EXPECT_EQ(std::string(std::getenv("CLAUDE_CONFIG_DIR")), "");
}

// The refused-request hook records, never answers, and always exits 0 so
// that the deny its hook command prints follows whatever happens here.
TEST_F(Program, RoundRefusedHookRecordsAndAlwaysSucceeds) {
  fs::create_directories(tmp_ / "vault" / ".tallyfern");
  env_.set("CLAUDE_PROJECT_DIR", (tmp_ / "vault").string());
  RunOutcome bad = run_cli({"round-refused-hook"}, "not json");
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("round-refused-hook: not recorded: the hook's input is not JSON: ")) << bad.err;
  EXPECT_TRUE(bad.err.ends_with("\n")) << bad.err;

  RunOutcome ok = run_cli({"round-refused-hook"}, R"({"tool_name":"Bash","tool_input":{"command":"make"}})");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "");
  EXPECT_EQ(ok.err, "");
  const std::string log =
      qm::testing::TempDir::read(tmp_ / "vault" / ".tallyfern" / "hook-drop" / "round-permissions-refused.jsonl");
  EXPECT_NE(log.find(R"("tool_input":{"command":"make"},"tool_name":"Bash"})"), std::string::npos) << log;
  EXPECT_EQ(fs::status(tmp_ / "vault" / ".tallyfern" / "hook-drop" / "round-permissions-refused.jsonl").permissions() &
                fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ProgramEntry, ErrorLineCarriesEveryCause) {
  EXPECT_EQ(error_line(Error("M1", Error("M2", Error("M3")))), "Error: M1: M2: M3\n");
  EXPECT_EQ(error_line(Error("M1")), "Error: M1\n");
}

// Speech made now with flite's clearest voice, transcribed by the engine that
// ships beside the program, with its own small model installed on first use.
TEST_F(Program, TranscribesSpeechInProcess) {
  const fs::path wav = tmp_ / "scratch" / "fixture.wav";
  const std::string words = "please call stella and ask her to bring these things with her from the store";
  ASSERT_TRUE(qm::testing::make_speech(wav, words));
  auto heard = [&](const std::string& text) {
    int n = 0, all = 0;
    for (std::string_view w : {"please", "call", "stella", "ask", "bring", "things", "with", "from", "store"}) {
      ++all;
      n += text.find(w) != std::string::npos ? 1 : 0;
    }
    return n * 3 >= all * 2;  // most words
  };

  // No model named: the one the engine ships with. Standard output holds the
  // transcript and nothing else.
  RunOutcome t = run_cli({"transcribe", "--text-only", wav.string()});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out.find('\n'), t.out.size() - 1) << t.out;  // one line
  EXPECT_EQ(t.out.find("Transcription"), std::string::npos) << t.out;
  EXPECT_TRUE(heard(t.out)) << t.out;
  EXPECT_TRUE(t.err.starts_with("Transcribing: " + wav.string() +
                                "\nLanguage: auto\nTranslate: false\n"
                                "Model: pocketsphinx-en-us\n"))
      << t.err;
  // The segments are debug lines; the language is shown as the code itself.
  EXPECT_EQ(t.err.find("[Segment "), std::string::npos) << t.err;
  EXPECT_NE(t.err.find("\n---\nTranscription complete!\nDetected language: en\n---\n"), std::string::npos) << t.err;
  EXPECT_TRUE(fs::exists(tmp_ / "data" / "Tallyfern" / "Logs" / "transcription-stats.jsonl"));

  const fs::path saved = tmp_ / "scratch" / "out.txt";
  RunOutcome o = run_cli({"transcribe", "--text-only", "-m", "pocketsphinx-en-us", "-o", saved.string(), wav.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(qm::testing::TempDir::read(saved), t.out);
  EXPECT_TRUE(o.err.ends_with("Saved to: " + saved.string() + "\n")) << o.err;

  RunOutcome missing = run_cli({"transcribe", "--text-only", (tmp_ / "nope.wav").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Transcribing: " + (tmp_ / "nope.wav").string() +
                             "\nLanguage: auto\nTranslate: false\nModel: pocketsphinx-en-us\nError: Input file not "
                             "found: " +
                             (tmp_ / "nope.wav").string() + "\n");

  // A model the engine cannot run is refused before anything is read or
  // fetched, on both routes.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"transcribe", "--text-only", "-m", "base"},
                                               std::vector<std::string>{"transcribe", "-m", "large-v3-turbo"}}) {
    std::vector<std::string> with_file = args;
    with_file.push_back(wav.string());
    RunOutcome refused = run_cli(with_file);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Error: Model '" + args.back() +
                               "' cannot be used: this build's speech engine runs only these models: "
                               "pocketsphinx-en-us; '" +
                               args.back() + "' is not one of them (leave out -m to use pocketsphinx-en-us)\n");
  }
  EXPECT_FALSE(fs::exists(tmp_ / "data" / "Corvel Works" / "models" / "ggml-base.bin"));

  // Ten seconds of silence: no speech, said plainly, exit 1.
  const fs::path silence = tmp_ / "scratch" / "silence.wav";
  ASSERT_TRUE(make_silence(silence, 10));
  RunOutcome quiet = run_cli({"transcribe", "--text-only", silence.string()});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_TRUE(quiet.err.ends_with("Error: No speech was found in " + silence.string() + "\n")) << quiet.err;

  // An engine that refuses the audio: the failure chain, and no engine left behind.
  const fs::path script = tmp_ / "scratch" / "scenario.json";
  std::ofstream(script) << R"({"transcribe": [{"status": 500, "body": "decoder crashed"}]})";
  env_.set("VUDU_SCRIPT", script.string());
  RunOutcome refused = run_cli({"transcribe", "--text-only", "-m", "pocketsphinx-en-us", wav.string()});
  env_.unset("VUDU_SCRIPT");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.ends_with("Error: Transcription failed: Vudu transcribe failed: decoder crashed\n"))
      << refused.err;
}

// The daemon route as a person meets it on a machine never set up: no
// settings, no vault, no daemon; the good file comes first. The daemon's
// default port is this test program's own; the daemon the commands start is
// stopped at the end.
TEST_F(Program, TranscribesThroughTheDaemonOnAFreshHome) {
  env_.unset("QM_CONFIG_DIR");
  env_.set("USER", "ada");
  const fs::path dir = tmp_ / "scratch";
  ASSERT_TRUE(qm::testing::make_speech(dir / "good.wav", "please call stella and ask her to bring these things"));
  ASSERT_TRUE(make_silence(dir / "silence.wav", 10));
  tmp_.write("scratch/junk.m4a", "a text file that was given an audio name\n");
  tmp_.write("scratch/empty.m4a", "");
  const std::string script = R"(for f in good.wav silence.wav junk.m4a empty.m4a; do
  s=$(date +%s%N)
  "$0" transcribe "$1/$f" >"$1/$f.out" 2>"$1/$f.err"
  echo $? >"$1/$f.rc"
  echo $(( ($(date +%s%N) - s) / 1000000 )) >"$1/$f.ms"
done
pid=$(curl -s --max-time 5 http://127.0.0.1:$QM_DAEMON_PORT/status | sed -n 's/.*"pid":\([0-9]*\).*/\1/p')
[ -n "$pid" ] && kill "$pid" && for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
exit 0)";
  platform::SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", script, qm::build_paths::daemon_program(), dir.string()};
  auto ran = platform::run_captured(o, std::chrono::milliseconds(600000));
  ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().display());

  struct Seen {
    int rc;
    std::string out, err;
    long ms;
  };
  auto seen = [&](std::string_view f) {
    const std::string base = (dir / f).string();
    return Seen{std::stoi(qm::testing::TempDir::read(base + ".rc")), qm::testing::TempDir::read(base + ".out"),
                qm::testing::TempDir::read(base + ".err"), std::stol(qm::testing::TempDir::read(base + ".ms"))};
  };
  const Seen good = seen("good.wav");
  EXPECT_EQ(good.rc, 0) << good.err;
  EXPECT_EQ(good.out.find('\n'), good.out.size() - 1) << good.out;
  EXPECT_NE(good.out.find("bring these things"), std::string::npos) << good.out;
  EXPECT_NE(good.err.find("Note: The configured speech model 'large-v3-turbo' is not available"), std::string::npos)
      << good.err;

  const Seen silence = seen("silence.wav");
  EXPECT_EQ(silence.rc, 1) << silence.err;
  EXPECT_EQ(silence.out, "");
  EXPECT_TRUE(silence.err.ends_with("Error: No speech was found in " + (dir / "silence.wav").string() + "\n"))
      << silence.err;
  EXPECT_LT(silence.ms, 120000);

  const Seen junk = seen("junk.m4a");
  EXPECT_EQ(junk.rc, 1);
  EXPECT_TRUE(junk.err.ends_with("Error: Cannot transcribe " + (dir / "junk.m4a").string() +
                                 ": the file is not audio that can be decoded\n"))
      << junk.err;
  const Seen empty = seen("empty.m4a");
  EXPECT_EQ(empty.rc, 1);
  EXPECT_TRUE(empty.err.ends_with("Error: Cannot transcribe " + (dir / "empty.m4a").string() + ": the file is empty\n"))
      << empty.err;
  EXPECT_LT(junk.ms, 20000);
  EXPECT_LT(empty.ms, 20000);

  // The refused files left nothing in the vault: two recordings, two notes.
  int notes = 0, copies = 0;
  std::string seen_names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(tmp_ / "home" / "Tallyfern", ec), e; !ec && it != e; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("import-")) continue;
    ++(it->path().extension() == ".md" ? notes : copies);
    seen_names += it->path().string() + "\n";
  }
  EXPECT_EQ(notes, 2) << seen_names;
  EXPECT_EQ(copies, 2) << seen_names;
}

}  // namespace
}  // namespace qm::cli
