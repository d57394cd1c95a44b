#include "desktop-app/windows/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop-app/screen_kit/app_log.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

std::string log_text() {
  std::ifstream in(app_log_path());
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Startup, TheProcessMovesIntoTheVaultsWorkingFolder) {
  const fs::path before = fs::current_path();
  const auto folder = enter_working_folder();
  const fs::path after = fs::current_path();
  fs::current_path(before);
  ASSERT_TRUE(folder);
  EXPECT_EQ(after, *folder);
  EXPECT_EQ(folder->filename(), "agent-cwd");
  EXPECT_NE(log_text().find("[floor] working directory set to " + folder->string()), std::string::npos);
  ASSERT_TRUE(app_local_dir());
  EXPECT_TRUE(app_local_dir()->is_absolute());
  EXPECT_EQ(first_seen_path("/a"), fs::path("/a/first-run-sent/first_seen"));
}

TEST(Startup, AWorkingFolderThatCannotBeEnteredIsLoggedAndStartUpGoesOn) {
  const fs::path before = fs::current_path();
  const auto made = enter_working_folder();
  ASSERT_TRUE(made);
  fs::current_path(before);
  // A file where the folder should be: the move fails.
  fs::remove_all(*made);
  { std::ofstream(*made) << "not a folder"; }
  EXPECT_EQ(enter_working_folder(), std::nullopt);
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_NE(log_text().find("[floor] could not move to " + made->string() + " ("), std::string::npos) << log_text();
  fs::remove(*made);
}

TEST(Startup, TheCommandLineIsReadWholeAndAWordItDoesNotKnowIsRefused) {
  struct Read {
    bool serve = false;
    int port = 0;
    bool help = false;
  };
  struct Case {
    std::vector<const char*> args;
    std::optional<Read> read;
  };
  const Case cases[] = {
      {{}, Read{}},
      {{"--serve"}, Read{.serve = true}},
      {{"--serve", "--port", "8123"}, Read{.serve = true, .port = 8123}},
      {{"--port", "65535", "--serve"}, Read{.serve = true, .port = 65535}},
      {{"--vault", "/v", "--serve", "--port", "0"}, Read{.serve = true}},
      {{"--serve", "--vault=/v"}, Read{.serve = true}},
      {{"--vault=--bogus"}, Read{}},
      {{"--vault", "--port"}, Read{}},  // a folder named like an option
      {{"--vault", "--help"}, Read{}},
      {{"--vault"}, Read{}},  // no folder: the primary vault
      // Help is asked for, wherever it stands and whatever stands beside it.
      {{"--help"}, Read{.help = true}},
      {{"-h"}, Read{.help = true}},
      {{"--serve", "--help"}, Read{.help = true}},
      {{"--bogus", "--help"}, Read{.help = true}},
      // A word the program does not know.
      {{"--version"}, std::nullopt},
      {{"--bogus"}, std::nullopt},
      {{"vault"}, std::nullopt},
      {{"--serve", "-"}, std::nullopt},
      {{"--Serve"}, std::nullopt},
      {{"--serve="}, std::nullopt},
      {{"--port=80", "--serve"}, std::nullopt},
      {{"--vault", "/v", "extra"}, std::nullopt},
      // No port or one that does not fit: not some other port.
      {{"--serve", "--port"}, std::nullopt},
      {{"--serve", "--port", ""}, std::nullopt},
      {{"--serve", "--port", "65536"}, std::nullopt},
      {{"--serve", "--port", "99999999999999999999999"}, std::nullopt},
      {{"--serve", "--port", "-1"}, std::nullopt},
      {{"--serve", "--port", "+80"}, std::nullopt},
      {{"--serve", "--port", "80x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"fennick_windows"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto read = read_serve_options(static_cast<int>(argv.size()), argv.data());
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    ASSERT_EQ(read.has_value(), c.read.has_value()) << line;
    if (read) {
      EXPECT_EQ(read->serve, c.read->serve) << line;
      EXPECT_EQ(read->port, c.read->port) << line;
      EXPECT_EQ(read->help, c.read->help) << line;
    }
  }
}

}  // namespace
}  // namespace qm::desktop
