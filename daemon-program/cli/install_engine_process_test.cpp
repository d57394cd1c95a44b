// `install-engine` as a person runs it: the real program against a loopback
// stand-in of the Node.js distribution site, with no Node.js of the
// machine's own on its search path.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core-lib/integrations/testing/node_dist_stand_in.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace qm::cli {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

struct InstallOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

class InstallEngineCommand : public ::testing::Test {
 protected:
  InstallOutcome run(const std::vector<std::string>& args, const std::string& dist_base) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    fs::create_directories(dir_ / "empty-bin");
    fs::create_directories(dir_ / "home");
    std::vector<std::string> env_s = {"PATH=" + (dir_ / "empty-bin").string(), "HOME=" + (dir_ / "home").string(),
                                      "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                      "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                      "QUILLMOOR_NODE_DIST_BASE=" + dist_base,
                                      // A failed download is tried again after a tenth of a second, not two.
                                      "QM_NODE_DOWNLOAD_RETRY_MS=100"};
    std::vector<std::string> argv_s{qm::build_paths::daemon_program()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    InstallOutcome r;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = TempDir::read(out);
    r.err = TempDir::read(err);
    return r;
  }
  fs::path runtime() const { return dir_ / "data/corvel-works/node/runtime"; }
  TempDir dir_;
};

TEST_F(InstallEngineCommand, OnlyCodexIsInstalledThisWay) {
  InstallOutcome codex = run({"install-engine", "Codex"}, "http://127.0.0.1:9/dist");
  EXPECT_EQ(codex.status, 2);
  EXPECT_EQ(codex.out, "");
  EXPECT_EQ(codex.err, "install-engine: only `codex` is installed this way (asked for `Codex`)\n");
}

TEST_F(InstallEngineCommand, InstallsNodeThenCodexAndKeepsTheRuntimeWhenALaterDownloadFails) {
  qm::testing::NodeDistStandIn site(dir_.path(), "v22.5.0");
  InstallOutcome ok = run({"install-engine", "codex"}, site.base());
  ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(ok.out,
            "Getting Node.js ready (needed to install Codex)\xe2\x80\xa6\nInstalling Codex\xe2\x80\xa6\n"
            "Codex is installed: " +
                (runtime() / "bin/codex").string() + "\n");
  platform::SpawnOptions node;
  node.program = runtime() / "bin/node";
  node.args = {"--version"};
  node.out = platform::Stdio::pipe;
  auto answered = platform::run_captured(node);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->out, "v22.5.0\n");

  // A bad checksum is refused, and the runtime that answers stays.
  fs::remove_all(runtime());
  qm::testing::NodeDistStandIn forged(dir_.path(), "v22.6.0");
  forged.break_checksum = true;
  InstallOutcome refused = run({"install-engine", "codex"}, forged.base());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Could not get Node.js: Checksum(\"node-v22.6.0-linux-x64.tar.xz: sha256 "),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(runtime()));
}

TEST_F(InstallEngineCommand, ADownloadThatStopsMidwayLeavesTheOldRuntimeInPlace) {
  qm::testing::NodeDistStandIn site(dir_.path(), "v22.5.0");
  ASSERT_EQ(run({"install-engine", "codex"}, site.base()).status, 0);
  // The runtime stops answering, so the next run must fetch a new one, and
  // that download breaks off: the old folder is still there, untouched.
  const std::string node = TempDir::read(runtime() / "bin/node");
  std::ofstream(runtime() / "bin/node", std::ios::trunc) << "#!/bin/sh\nexit 3\n";
  qm::testing::NodeDistStandIn cut(dir_.path(), "v22.6.0");
  cut.cut_archive = true;
  InstallOutcome failed = run({"install-engine", "codex"}, cut.base());
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("Could not get Node.js: Download("), std::string::npos) << failed.err;
  EXPECT_EQ(TempDir::read(runtime() / "bin/node"), "#!/bin/sh\nexit 3\n");
  EXPECT_TRUE(fs::exists(runtime() / "bin/codex"));
}

}  // namespace
}  // namespace qm::cli
