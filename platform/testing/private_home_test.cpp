// What every test program is given of its own: a tmux that a test reaches
// without naming a folder of its own meets a server in the program's folder,
// never one of the person's, and so does one that names a folder a test
// made for it after the test is over.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(TestProgramHome, TmuxReachesOnlyAFolderOfTheProgramsOwn) {
  const char* dir = std::getenv("TMUX_TMPDIR");
  ASSERT_NE(dir, nullptr);
  const fs::path own(dir);
  EXPECT_EQ(std::getenv("TMUX"), nullptr);
  EXPECT_EQ(own.parent_path(), fs::path("/tmp"));
  EXPECT_TRUE(fs::is_directory(own));
  struct stat st {};
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Short enough for the socket of the application's own server in it.
  const fs::path socket = own / ("tmux-" + std::to_string(::getuid())) / "tallyfern";
  EXPECT_LT(socket.native().size(), 100u);

  const auto tmux = find_on_search_path("tmux");
  if (!tmux) GTEST_SKIP() << "no tmux on this machine";
  SpawnOptions ask;
  ask.program = *tmux;
  ask.args = {"-L", "tallyfern", "list-sessions"};
  ask.out = ask.err = Stdio::null;
  ASSERT_TRUE(run_captured(ask, std::chrono::seconds(30)));
  EXPECT_TRUE(fs::is_directory(socket.parent_path())) << "tmux looked for its server in " << socket.parent_path();
}

constexpr const char* kSayFolder = "QM_TEST_SAY_SOCKET_FOLDER";

// Run on its own by the test below, as a test program of its own.
TEST(TestProgramHome, SaysItsSocketFolderInAChild) {
  if (std::getenv(kSayFolder) == nullptr)
    GTEST_SKIP() << "run by TestProgramHome.ASocketFolderStaysUntilItsProgramHasEnded";
  const char* root = std::getenv(qm::testing::kSocketRootVariable);
  std::fputs(root != nullptr ? root : "", stdout);
}

TEST(TestProgramHome, ASocketFolderStaysUntilItsProgramHasEnded) {
  const char* root = std::getenv(qm::testing::kSocketRootVariable);
  const char* tmux_dir = std::getenv("TMUX_TMPDIR");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(tmux_dir, nullptr);
  EXPECT_EQ(fs::path(root), fs::path(tmux_dir));
  fs::path folder;
  {
    const qm::testing::SocketTempDir made;
    folder = made.path();
    EXPECT_EQ(folder.parent_path(), fs::path(root));
    made.write("tmux-0/old-socket", "x");
  }
  // Emptied, and still there: a client that names it after the test is
  // over makes its folder there, not in /tmp.
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  const auto tmux = find_on_search_path("tmux");
  if (tmux) {
    SpawnOptions ask;
    ask.program = *tmux;
    ask.args = {"-L", "tallyfern", "list-sessions"};
    ask.env = {{"TMUX_TMPDIR", folder.string()}};
    ask.out = ask.err = Stdio::null;
    ASSERT_TRUE(run_captured(ask, std::chrono::seconds(30)));
    EXPECT_TRUE(fs::is_directory(folder / ("tmux-" + std::to_string(::getuid()))));
  }

  // A test program's own folder goes once it has ended, not before.
  SpawnOptions child;
  child.program = fs::read_symlink("/proc/self/exe").string();
  child.args = {"--gtest_filter=TestProgramHome.SaysItsSocketFolderInAChild"};
  child.env = {{"QM_TEST_PRIVATE_HOME", std::nullopt}, {kSayFolder, "1"}};
  child.out = Stdio::pipe;
  child.err = Stdio::null;
  auto ran = run_captured(child, std::chrono::seconds(60));
  ASSERT_TRUE(ran);
  const std::string out = ran->out;
  const auto at = out.find("/tmp/qm-test-tmux-");
  ASSERT_NE(at, std::string::npos) << out;
  const fs::path its(out.substr(at, std::string("/tmp/qm-test-tmux-XXXXXX").size()));
  ASSERT_NE(its, fs::path(root));
  bool gone = false;
  for (int i = 0; i < 600 && !gone; ++i) {
    gone = !fs::exists(its);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << its << " outlived its program";
}

}  // namespace
}  // namespace qm::platform
