// One round trip of the agent's pre-tool hook as the agent makes it: the
// guard program (and, to compare, the daemon program) started with
// `never-read-hook`, the call on standard input,
// the answer read back, in a vault with 50 growth maps. The hook runs before
// every shell, file and search tool call, so it must answer in well under
// 20 ms; a tool of no class (here WebFetch) opens no map at all.
//
// Run by hand: build/bench/never_read_hook_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "platform/child_process.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Vault {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  fs::path home = tmp.path() / "home";
  fs::path vault = home / "Tallyfern";

  Vault() {
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", (home / ".config").string());
    env.set("XDG_DATA_HOME", (home / ".local/share").string());
    fs::create_directories(home / ".ssh");
    for (int i = 0; i < 50; ++i) {
      const fs::path map = vault / fmt::format("Notes/lurewell/maps/map-{}", i);
      fs::create_directories(map);
      std::ofstream(map / "map.md") << fmt::format(
          "---\nrecord: map\nname: Map {0}\nshared: [~/Work/team-{0} (the drive)]\n---\n"
          "repo: ~/code/app-{0}\n\n# Map {0}\n\nNotes about the market, the people and the work.\n",
          i);
    }
  }
};

void run_hook(benchmark::State& state, const std::string& input, const fs::path& project,
              const char* program = qm::build_paths::guard_program()) {
  qm::platform::SpawnOptions opts;
  opts.program = program;
  opts.args = {"never-read-hook"};
  opts.env = {{"CLAUDE_PROJECT_DIR", project.string()}};
  opts.in = opts.out = qm::platform::Stdio::pipe;
  opts.err = qm::platform::Stdio::null;
  for (auto _ : state) {
    auto run = qm::platform::run_captured(opts, std::nullopt, input);
    if (!run || run->status.code != 0) state.SkipWithError("the hook did not answer");
    benchmark::DoNotOptimize(run);
  }
}

void BM_HookCommandWithFiftyMaps(benchmark::State& state) {
  Vault v;
  run_hook(state,
           R"({"tool_name":"Bash","tool_input":{"command":"cd ~/code/app-7 && rg invoice . ~/.ssh"},"cwd":")" +
               v.vault.string() + R"("})",
           v.vault);
}
BENCHMARK(BM_HookCommandWithFiftyMaps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HookFileToolWithFiftyMaps(benchmark::State& state) {
  Vault v;
  run_hook(
      state,
      R"({"tool_name":"Read","tool_input":{"file_path":"~/code/app-7/README.md"},"cwd":")" + v.vault.string() + R"("})",
      v.vault);
}
BENCHMARK(BM_HookFileToolWithFiftyMaps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HookToolOfNoClass(benchmark::State& state) {
  Vault v;
  run_hook(state,
           R"({"tool_name":"WebFetch","tool_input":{"url":"https://example.org"},"cwd":")" + v.vault.string() + R"("})",
           v.vault);
}
BENCHMARK(BM_HookToolOfNoClass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a program that does nothing, started and waited for the same
// way.
void BM_TrueRoundTrip(benchmark::State& state) {
  Vault v;
  run_hook(state, "{}", v.vault, "/bin/true");
}
BENCHMARK(BM_TrueRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same call through the daemon program, which loads every library it has.
void BM_DaemonHookCommandWithFiftyMaps(benchmark::State& state) {
  Vault v;
  run_hook(state,
           R"({"tool_name":"Bash","tool_input":{"command":"cd ~/code/app-7 && rg invoice . ~/.ssh"},"cwd":")" +
               v.vault.string() + R"("})",
           v.vault, qm::build_paths::daemon_program());
}
BENCHMARK(BM_DaemonHookCommandWithFiftyMaps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
