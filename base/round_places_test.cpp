#include "base/round_places.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

TEST(RoundPlaces, TheOwnFolderCountsOnlyInsideASandboxAndWhenAbsolute) {
  qm::testing::ScopedEnv env;
  env.set(std::string(kRoundWakeupsVariable), "/x/round");
  env.unset("QM_SANDBOXED");
  EXPECT_FALSE(round_own_folder(kRoundWakeupsVariable));
  env.set("QM_SANDBOXED", "1");
  EXPECT_EQ(round_own_folder(kRoundWakeupsVariable), fs::path("/x/round"));
  env.set(std::string(kRoundLogsVariable), "/x/logs");
  EXPECT_EQ(program_log_path(), fs::path("/x/logs/daemon.log"));
  env.set(std::string(kRoundWakeupsVariable), "relative");
  EXPECT_FALSE(round_own_folder(kRoundWakeupsVariable));
}

// A round controls what lies in its folder: only a regular file within the
// cap is read; a FIFO neither stalls nor stays, a link is never followed.
TEST(RoundPlaces, AControlFileIsReadOnlyWhenItIsARegularFileWithinItsCap) {
  qm::testing::TempDir tmp;
  qm::testing::LogCapture log;
  EXPECT_EQ(read_round_control_file(tmp.write("plain.json", "{}"), "tf-a", 16), "{}");
  EXPECT_FALSE(read_round_control_file(tmp / "missing.json", "tf-a", 16));
  EXPECT_FALSE(read_round_control_file(tmp.write("big.json", std::string(17, 'x')), "tf-a", 16));
  const fs::path secret = tmp.write("secret", "the person's");
  fs::create_symlink(secret, tmp / "link.json");
  const auto started = std::chrono::steady_clock::now();
  qm::testing::StuckFifo fifo(tmp / "fifo.json");
  EXPECT_FALSE(read_round_control_file(tmp / "fifo.json", "tf-a", 16));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(read_round_control_file(tmp / "link.json", "tf-a", 16));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link.json")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "fifo.json")));
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_EQ(log.count("round tf-a: "), 3);
  EXPECT_EQ(log.count("is a FIFO, not a regular file; refused and removed"), 1);
}

TEST(RoundPlaces, RoundFoldersAreRealFoldersAndGoOnlyWhenEmptyAndOld) {
  qm::testing::TempDir tmp;
  fs::create_directories(tmp / "rounds" / "tf-a");
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "rounds" / "tf-link");
  const auto folders = round_folders(tmp / "rounds");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].round, "tf-a");
  EXPECT_TRUE(fs::exists(tmp / "elsewhere"));

  remove_round_folder_when_done(tmp / "rounds" / "tf-a");
  EXPECT_TRUE(fs::exists(tmp / "rounds" / "tf-a"));
  fs::last_write_time(tmp / "rounds" / "tf-a", fs::file_time_type::clock::now() - std::chrono::hours(49));
  std::ofstream(tmp / "rounds" / "tf-a" / "left.json") << "{}";
  fs::last_write_time(tmp / "rounds" / "tf-a", fs::file_time_type::clock::now() - std::chrono::hours(49));
  remove_round_folder_when_done(tmp / "rounds" / "tf-a");
  EXPECT_TRUE(fs::exists(tmp / "rounds" / "tf-a" / "left.json"));
  fs::remove(tmp / "rounds" / "tf-a" / "left.json");
  fs::last_write_time(tmp / "rounds" / "tf-a", fs::file_time_type::clock::now() - std::chrono::hours(49));
  remove_round_folder_when_done(tmp / "rounds" / "tf-a");
  EXPECT_FALSE(fs::exists(tmp / "rounds" / "tf-a"));
}

// The log folders of ended rounds go, but the most recent few; a live
// round's and a starting one's stay. Nothing there is followed.
TEST(RoundPlaces, EndedRoundsLogFoldersArePrunedToTheMostRecentWithoutFollowingLinks) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (tmp / "data").string());
  const fs::path rounds = rounds_logs_folder_path();
  ASSERT_TRUE(rounds.native().starts_with((tmp / "data").native()));
  const fs::path outside = tmp.write("outside/keep.log", "mine");
  const auto age = [](const fs::path& p, int minutes) {
    const auto at = fs::file_time_type::clock::now() - std::chrono::minutes(minutes);
    fs::last_write_time(p, at);
  };
  // 25 ended rounds, the first the oldest; each holds a link out.
  for (int i = 0; i < 25; ++i) {
    const fs::path folder = rounds / ("tf-ended-" + std::to_string(i));
    fs::create_directories(folder);
    tmp.write(fs::relative(folder / "daemon.log", tmp.path()).string(), "log");
    fs::create_symlink(outside.parent_path(), folder / "out");
    age(folder, 1000 - i);
  }
  fs::create_directories(rounds / "tf-live");
  age(rounds / "tf-live", 5000);
  fs::create_directories(rounds / "tf-starting");
  fs::create_directory_symlink(outside.parent_path(), rounds / "tf-link");
  // A link's own time is what counts, and it is old.
  const struct timespec old_times[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (rounds / "tf-link").c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);

  prune_ended_round_logs([](const std::string& name) { return name == "tf-live"; });
  for (int i = 0; i < 25; ++i) EXPECT_EQ(fs::exists(rounds / ("tf-ended-" + std::to_string(i))), i >= 5) << i;
  EXPECT_TRUE(fs::exists(rounds / "tf-live"));
  EXPECT_TRUE(fs::exists(rounds / "tf-starting"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(rounds / "tf-link")));
  EXPECT_EQ(qm::testing::TempDir::read(outside), "mine");
}

}  // namespace
}  // namespace qm::base
