// Agent sessions in real tmux: typing a 10 KB note into a live stand-in
// agent's pane (chunked literal typing, arrival check, Enter), listing
// 100 live sessions (one list-sessions run), and one sweeper pass over 50
// live round sessions (one list-sessions run, one capture each); the pass
// must stay under a second.
//
// Runs on a private tmux server (TMUX_TMPDIR in a temporary folder, TMUX
// unset) that it kills at the end; the stand-in agent is the one this build
// makes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::agents;

struct PrivateServer {
  fs::path root;
  PrivateServer() {
    std::string pattern = (fs::temp_directory_path() / "qm-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directories(root / "tmux");
    fs::create_directories(root / "home/.standin");
    ::unsetenv("TMUX");
    ::setenv("TMUX_TMPDIR", (root / "tmux").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    std::ofstream(root / "home/.standin/claude.json") << R"({"state":"idle","after_prompt":"idle"})";
  }
  ~PrivateServer() {
    tmux({"kill-server"});
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void tmux(std::vector<std::string> args) {
    auto opts = tmux_command("tmux", "", std::move(args));
    opts.out = opts.err = qm::platform::Stdio::null;
    (void)qm::platform::run_captured(opts, std::chrono::seconds(30));
  }
};

void BM_SendTenKilobyteNote(benchmark::State& state) {
  PrivateServer server;
  PrivateServer::tmux(
      {"new-session", "-d", "-s", "tf-bench", std::string(qm::build_paths::standin_agents_dir()) + "/claude"});
  for (int i = 0; i < 100 && capture_pane_text("tmux", "tf-bench").find("❯") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string note;
  while (note.size() < 10 * 1024) note += "A line of the person's note, with 'quotes' and $signs ünï.\n";
  SendTiming timing;
  timing.check_pause = std::chrono::milliseconds(20);
  timing.checks = 200;
  for (auto _ : state) {
    auto sent = send_text("tf-bench", note, timing);
    if (!sent) state.SkipWithError(sent.error().display().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_SendTenKilobyteNote)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListHundredSessions(benchmark::State& state) {
  PrivateServer server;
  for (int i = 0; i < 100; ++i)
    PrivateServer::tmux({"new-session", "-d", "-s", "tf-list-" + std::to_string(i), "sleep 600"});
  for (auto _ : state) {
    auto names = list_tmux_sessions();
    if (!names || names->size() != 100) state.SkipWithError("not 100 sessions");
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_ListHundredSessions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SweepFiftySessions(benchmark::State& state) {
  PrivateServer server;
  const std::string agent = std::string(qm::build_paths::standin_agents_dir()) + "/claude";
  for (int i = 0; i < 50; ++i)
    PrivateServer::tmux({"new-session", "-d", "-x", "120", "-y", "40", "-s",
                         "tf-dreamer-bench-v0a1b2c3d-" + std::to_string(1'700'000'000 + i), agent});
  for (int i = 0;
       i < 200 && capture_pane_text("tmux", "tf-dreamer-bench-v0a1b2c3d-1700000049").find("❯") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The sessions are young and idle: every check runs, none ends a session.
  const auto start = static_cast<std::int64_t>(std::time(nullptr));
  SessionSweeper sweeper({.clock = [start] { return start; },
                          .pause = [](std::chrono::milliseconds) {},
                          .has_open_card = [](std::string_view) { return false; }});
  for (auto _ : state) sweeper.sweep();
  if (list_tmux_sessions().value_or(std::vector<std::string>{}).size() != 50) state.SkipWithError("a session ended");
}
BENCHMARK(BM_SweepFiftySessions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
