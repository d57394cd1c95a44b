// What every test program is given of its own: a tmux that a test reaches
// without naming a folder of its own meets a server in the program's folder,
// never one of the person's.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process.h"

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

}  // namespace
}  // namespace qm::platform
