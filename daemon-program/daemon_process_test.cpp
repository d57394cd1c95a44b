// The daemon executable run as a real process, with fresh HOME, XDG and
// configuration folders per test.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits up to a generous bound for `ready`; false when it never came.
bool eventually(const std::function<bool()>& ready, std::chrono::seconds bound = 40s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ready();
}

// Exit code of a finished child, or -1 when it has not ended within the bound.
int wait_exit(pid_t pid, std::chrono::seconds bound = 40s) {
  int status = 0;
  bool done = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound);
  if (!done) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One vault with its own home, data and configuration folders.
class DaemonProcess : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "vault" / ".tallyfern"); }
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
  }

  // Starts `quillmoor_daemon daemon --port 0 <extra>`; its standard error goes
  // to a file of its own.
  pid_t start(const std::vector<std::string>& extra = {}, std::optional<pid_t> app = std::nullopt) {
    std::vector<std::string> args = {QM_DAEMON_EXE, "daemon", "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = {
        "HOME=" + (dir_ / "home").string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "QM_CONFIG_DIR=" + (dir_ / "vault" / ".tallyfern").string(),
        "PATH=/usr/bin:/bin", "QM_LOG=info"};
    if (app) env.push_back("QM_APP_PID=" + std::to_string(*app));
    const fs::path err = dir_ / ("stderr-" + std::to_string(started_.size()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, QM_DAEMON_EXE, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    started_.push_back(pid);
    stderr_.push_back(err);
    return pid;
  }
  std::string err(std::size_t i) const { return slurp(stderr_[i]); }
  bool listening(std::size_t i) const { return err(i).find("Watching for changes") != std::string::npos; }

  // The port file, wherever the vault's cache folder is.
  std::optional<fs::path> port_file() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_ / "data", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == "daemon.port") return it->path();
    return std::nullopt;
  }

  qm::testing::TempDir dir_;
  std::vector<pid_t> started_;
  std::vector<fs::path> stderr_;
};

TEST_F(DaemonProcess, EachShutdownSignalEndsItWithItsLabelAndRemovesItsPortFile) {
  const struct {
    int signal;
    std::string label;
  } cases[] = {{SIGINT, "CTRL_C"}, {SIGTERM, "CTRL_SHUTDOWN"}, {SIGHUP, "CTRL_CLOSE"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const pid_t pid = start();
    ASSERT_TRUE(eventually([&] { return listening(i); })) << err(i);
    ASSERT_TRUE(port_file());
    ::kill(pid, cases[i].signal);
    EXPECT_EQ(wait_exit(pid), 0) << err(i);
    const std::string out = err(i);
    EXPECT_NE(out.find("\nShutting down (" + cases[i].label + ")...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[DAEMON_SHUTDOWN] pid=" + std::to_string(pid) + " signal=" + cases[i].label + " graceful=true"),
              std::string::npos)
        << out;
    EXPECT_FALSE(port_file()) << cases[i].label;
  }
}

TEST_F(DaemonProcess, APortFileNamingAnotherDaemonSurvivesItsEnd) {
  const pid_t pid = start();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  const fs::path file = *port_file();
  { std::ofstream(file, std::ios::trunc) << "1"; }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(slurp(file), "1");
  EXPECT_NE(err(0).find("Not removing daemon.port: it names port 1 and we are "), std::string::npos) << err(0);
}

TEST_F(DaemonProcess, ASecondDaemonOfTheVaultEndsTheFirst) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  const pid_t second = start();
  EXPECT_EQ(wait_exit(first), 0) << err(0);
  EXPECT_NE(err(0).find("Shutting down (CTRL_SHUTDOWN)"), std::string::npos) << err(0);
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  EXPECT_NE(err(1).find("one daemon per vault: pid " + std::to_string(first) + " already serves this vault"),
            std::string::npos)
      << err(1);
  EXPECT_NE(err(1).find("one daemon per vault: stopped 1 earlier daemon(s) of this vault"), std::string::npos);
  // The port file now names the second daemon, which still runs.
  ASSERT_TRUE(port_file());
  EXPECT_NE(err(1).find("listening on http://127.0.0.1:" + slurp(*port_file()) + "\n"), std::string::npos);
  EXPECT_EQ(::waitpid(second, nullptr, WNOHANG), 0);
}

TEST_F(DaemonProcess, TheEndOfTheApplicationNamedInQmAppPidEndsIt) {
  pid_t app = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
  ASSERT_EQ(::posix_spawnp(&app, "sleep", nullptr, nullptr, argv, environ), 0);
  const pid_t pid = start({}, app);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ::kill(app, SIGKILL);
  ::waitpid(app, nullptr, 0);
  EXPECT_EQ(wait_exit(pid), 0) << err(0);
  EXPECT_NE(err(0).find("\nShutting down (APP_GONE)...\n"), std::string::npos) << err(0);
  EXPECT_NE(err(0).find("[DAEMON_START] tied to the app's process handle: stops when it is gone"), std::string::npos);
  EXPECT_FALSE(port_file());
}

TEST_F(DaemonProcess, IdleExitComesAfterTheGivenTimeWithNothingToDo) {
  const pid_t pid = start({"--idle-shutdown", "1"});
  EXPECT_EQ(wait_exit(pid), 0) << err(0);
  EXPECT_NE(err(0).find("Idle for 5s (no jobs, no SSE subscribers) — self-reaping (--idle-shutdown 1s)\n"),
            std::string::npos)
      << err(0);
  EXPECT_NE(err(0).find("[DAEMON_START] no app named in QM_APP_PID: runs until stopped"), std::string::npos);
  EXPECT_FALSE(port_file());
}

}  // namespace
