#include "base/temp_leftovers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomic_write.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

TEST(TempLeftovers, OnlyTheAtomicWritersNamesCarryAWriter) {
  EXPECT_EQ(temp_file_writer(".config.json.4242.1.tmp"), 4242);
  EXPECT_EQ(temp_file_writer(".a.b.md.7.12.tmp"), 7);
  EXPECT_EQ(temp_file_writer(unique_temp_path("/v/Notes/n.md").filename().native()), ::getpid());
  for (std::string_view other : {"config.json.4242.1.tmp", "..4242.1.tmp", ".n.md.x.1.tmp", ".n.md.4242.tmp",
                                 ".n.md.4242.1.tmp~", ".n.md.-3.1.tmp", ".n.md.0.1.tmp", "n.md.tmp", ".tmp"}) {
    EXPECT_FALSE(temp_file_writer(other)) << other;
  }
}

// A pid that no process has: a child that has ended and been reaped.
std::int64_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(TempLeftovers, TheSweepTakesOnlyOldFilesOfWritersThatAreGone) {
  qm::testing::TempDir dir;
  const std::string dead = std::to_string(gone_pid());
  const std::string alive = std::to_string(::getppid());
  const fs::path gone[] = {dir.write(".config.json." + dead + ".1.tmp", "{"),
                           dir.write("Registry/a/b/.photo.md." + dead + ".3.tmp", "half")};
  const fs::path kept[] = {dir.write(".config.json." + alive + ".1.tmp", "{"),  // its writer runs
                           dir.write("Notes/.n.md." + dead + ".x.tmp", "not the form"),
                           dir.write("Notes/n.md", "a note"),
                           dir.write(".git/objects/.pack." + dead + ".1.tmp", "git's own")};
  const fs::path fresh = dir.write("Notes/.late.md." + dead + ".2.tmp", "written after the start");
  const auto started = fs::file_time_type::clock::now() + std::chrono::seconds(1);
  fs::last_write_time(fresh, started + std::chrono::seconds(5));
  fs::create_symlink(dir / "Registry", dir / "Notes/link-to-registry");

  EXPECT_EQ(sweep_temp_leftovers_under(dir.path(), started, false), 1u);  // the top folder only
  EXPECT_FALSE(fs::exists(gone[0]));
  EXPECT_TRUE(fs::exists(gone[1]));
  EXPECT_EQ(sweep_temp_leftovers_under(dir.path(), started, true), 1u);
  EXPECT_FALSE(fs::exists(gone[1]));
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(fresh));
}

}  // namespace
}  // namespace qm::base
