#include "platform/program_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "platform/child_process.h"
#include "platform/child_stream.h"
#include "platform/pty.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/source_includes.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {
namespace fs = std::filesystem;

// A round-writable folder R and a folder of the person's own P; every
// planted program leaves a mark in M when it runs.
class ProgramGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "round");
    fs::create_directories(dir_ / "own");
    round_ = fs::canonical(dir_ / "round");
    own_ = fs::canonical(dir_ / "own");
    set_round_writable(
        [root = round_](const fs::path& p) {
          const fs::path n = p.lexically_normal();
          return n == root || n.string().starts_with(root.string() + "/");
        },
        [this](std::string_view why) { reports_.emplace_back(why); });
  }
  void TearDown() override { set_round_writable({}); }

  fs::path plant(const fs::path& path, std::string_view body = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << (body.empty() ? "#!/bin/sh\necho ran >> " + (dir_ / "mark").string() + "\n"
                                         : std::string(body));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  bool ran() const { return fs::exists(dir_ / "mark"); }

  std::optional<std::string> start(const fs::path& program, std::vector<std::string> args = {}) {
    SpawnOptions o;
    o.program = program;
    o.args = std::move(args);
    auto run = run_captured(o, std::chrono::seconds(10));
    if (run) return std::nullopt;
    return run.error().display();
  }

  qm::testing::TempDir dir_;
  fs::path round_, own_;
  std::vector<std::string> reports_;
};

TEST_F(ProgramGuardTest, AProgramARoundCouldReplaceIsNeverStarted) {
  const fs::path planted = plant(round_ / "local" / "psmux");
  const fs::path mine = plant(own_ / "bin" / "tool");
  // By its path, through a link of the person's to it, through a link in
  // the round's folder to the person's program (the round could point it
  // anywhere), and through a folder link into the round's folder.
  fs::create_symlink(planted, own_ / "bin" / "to-planted");
  fs::create_symlink(mine, round_ / "to-mine");
  fs::create_symlink(round_ / "local", own_ / "linked-dir");
  for (const fs::path& p : {planted, own_ / "bin" / "to-planted", round_ / "to-mine", own_ / "linked-dir" / "psmux"}) {
    const auto why = start(p);
    ASSERT_TRUE(why) << p;
    EXPECT_NE(why->find("writable by an agent round"), std::string::npos) << *why;
  }
  EXPECT_FALSE(ran());
  EXPECT_EQ(reports_.size(), 4u);
  // The person's own program starts.
  EXPECT_FALSE(start(mine));
  EXPECT_TRUE(ran());
}

TEST_F(ProgramGuardTest, InterpretersAndScriptsAreJudgedToo) {
  const fs::path interpreter = plant(round_ / "sh");
  const fs::path by_line = plant(own_ / "by-line", "#!" + interpreter.string() + "\n");
  plant(round_ / "bin" / "qm-guard-interp");
  const fs::path by_env = plant(own_ / "by-env", "#!/usr/bin/env -S qm-guard-interp -x\n");
  const fs::path script = plant(round_ / "job.sh");
  qm::testing::ScopedEnv env;
  env.set("PATH", (round_ / "bin").string() + ":/usr/bin:/bin");
  EXPECT_TRUE(start(by_line));
  EXPECT_TRUE(start(by_env));
  EXPECT_TRUE(start("/bin/sh", {script.string()}));
  EXPECT_TRUE(start("/bin/sh", {"-e", "--", script.string()}));
  EXPECT_FALSE(ran());
  // Inline code names no file; the person's own script runs.
  EXPECT_FALSE(start("/bin/sh", {"-c", "true", script.string()}));
  EXPECT_FALSE(start("/bin/sh", {plant(own_ / "mine.sh").string()}));
  EXPECT_TRUE(ran());
}

TEST_F(ProgramGuardTest, TheSearchPathPassesOverAPlantedProgram) {
  plant(round_ / "bin" / "qm-guard-tool");
  plant(own_ / "bin" / "qm-guard-tool", "#!/bin/sh\necho own\n");
  qm::testing::ScopedEnv env;
  env.set("PATH", (round_ / "bin").string() + ":" + (own_ / "bin").string() + ":/usr/bin:/bin");
  EXPECT_EQ(find_on_search_path("qm-guard-tool"), own_ / "bin" / "qm-guard-tool");
  SpawnOptions o;
  o.program = "qm-guard-tool";
  o.out = Stdio::pipe;
  auto run = run_captured(o, std::chrono::seconds(10));
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->out, "own\n");
  EXPECT_FALSE(ran());
  EXPECT_FALSE(reports_.empty());
}

// A folder the round can write makes everything below it replaceable, and
// so does a folder whose parent it can write.
TEST_F(ProgramGuardTest, AFolderAboveCounts) {
  set_round_writable([root = own_](const fs::path& p) { return p == root / "shared"; });
  const fs::path deep = plant(own_ / "shared" / "local" / "bin" / "tmux");
  EXPECT_TRUE(round_could_replace(deep));
  EXPECT_TRUE(round_could_replace(own_ / "shared" / "local"));
  EXPECT_FALSE(round_could_replace(own_ / "other" / "tmux"));
  EXPECT_TRUE(file_use_refusal(own_ / "shared" / "config.json", "settings"));
  EXPECT_FALSE(file_use_refusal(own_ / "config.json", "settings"));
  set_round_writable({});
  EXPECT_FALSE(round_could_replace(deep));
  EXPECT_FALSE(program_start_refusal(deep));
}

// Every way the process layer starts a program asks the guard.
TEST_F(ProgramGuardTest, EveryStartOfTheProcessLayerRefuses) {
  const fs::path planted = plant(round_ / "tmux");
  SpawnOptions o;
  o.program = planted;
  EXPECT_FALSE(Child::spawn(o));
  EXPECT_FALSE(run_captured(o));
  EXPECT_FALSE(run_streamed(o, std::chrono::seconds(5), [](std::string_view) { return true; }));
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty) << pty.error().display();
  EXPECT_FALSE(spawn_on_pty(*pty, {planted.string(), {}, {}, "/"}));
  EXPECT_FALSE(ran());
}

// The process layer is the only code of the programs that starts another
// program: so the refusals above hold for every program the daemon or the
// desktop starts.
TEST(ProgramGuardSources, OnlyTheProcessLayerStartsPrograms) {
  const fs::path root = build_paths::source_root();
  const std::regex call(
      R"((^|[^\w.>])(::)?(std::)?(fork|vfork|execve|execvp|execvpe|execv|execl|execlp|execle|fexecve|posix_spawnp?|popen|system|g_spawn_[a-z_]+|g_subprocess_new[a-z_]*|g_app_info_launch[a-z_]*)\s*\()");
  // Test support, programs that stand in for others, benchmarks and fuzz
  // targets are not the products.
  const auto files = qm::testing::source_files([](std::string_view name) {
    return name.starts_with('.') || name == "testing" || name == "stand-ins" || name == "bench" || name == "fuzz";
  });
  std::vector<std::string> found;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    if (name.ends_with("_test.cpp") || name.ends_with("_fixture.h")) continue;
    std::ifstream in(root / file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const auto text = line.substr(0, line.find("//"));
      const bool may_start = text.find("fork") != std::string::npos || text.find("exec") != std::string::npos ||
                             text.find("spawn") != std::string::npos || text.find("popen") != std::string::npos ||
                             text.find("system") != std::string::npos || text.find("launch") != std::string::npos ||
                             text.find("subprocess") != std::string::npos;
      if (may_start && std::regex_search(text, call)) {
        found.push_back(file.string());
        break;
      }
    }
  }
  std::sort(found.begin(), found.end());
  // The rounds' bridge program runs only inside a round's sandbox, where it
  // becomes the round's own command: it starts nothing outside the fence.
  // The rounds' launcher becomes the bubblewrap its pane's command names,
  // which the daemon wrote; the guard it stays as for a session that
  // writes the vault directly runs only the tmux the daemon named there,
  // for the person's status line. The vault's keeper forks only to leave
  // the session of whoever started it, and runs no program. The supervisor
  // of a sandbox's calls becomes the pane's command the daemon wrote and
  // forks to serve beside it (and to try its road once, in its probe).
  EXPECT_EQ(
      found,
      (std::vector<std::string>{
          "core-lib/integrations/fence/round_bridge_main.cpp", "core-lib/integrations/fence/round_freeze_guard.cpp",
          "core-lib/integrations/fence/round_launcher.cpp", "core-lib/integrations/fence/vault_keeper_mount.cpp",
          "core-lib/integrations/fence/vault_supervisor_calls.cpp",
          "core-lib/integrations/fence/vault_supervisor_main.cpp", "platform/child_process.cpp", "platform/pty.cpp"}));
}

}  // namespace
}  // namespace qm::platform
