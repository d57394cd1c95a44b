#include "platform/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/entry_move.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(Files, WriteReadAndReplace) {
  testing::TempDir tmp;
  fs::path a = tmp / "a.txt";
  ASSERT_TRUE(write_file_synced(a, std::string("long text\0with nul", 18)));
  ASSERT_TRUE(write_file_synced(a, "short"));  // truncates
  EXPECT_EQ(read_file(a).value(), "short");

  fs::path b = tmp.write("b.txt", "old");
  ASSERT_TRUE(rename_path(a, b));
  EXPECT_EQ(read_file(b).value(), "short");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(sync_folder(tmp.path()));
}

// The same answer as the library's walk, for links at every level.
TEST(Files, ResolvedPathFollowsEveryLink) {
  testing::TempDir dir;
  fs::create_directories(dir / "real/inner");
  dir.write("real/inner/f", "x");
  fs::create_directory_symlink(dir / "real", dir / "up");
  fs::create_directory_symlink("inner", dir / "real/in");
  fs::create_symlink("in/f", dir / "real/lf");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const fs::path& p : {dir / "up/in/f", dir / "up/lf", dir / "up/../real/./inner", dir.path()})
    EXPECT_EQ(resolved_path(p), fs::canonical(p)) << p;
  EXPECT_EQ(resolved_path(dir / "missing"), std::nullopt);
  EXPECT_EQ(resolved_path(dir / "dangling"), std::nullopt);
  EXPECT_EQ(resolved_path(""), std::nullopt);
}

TEST(Files, FailuresKeepTheOsError) {
  testing::TempDir tmp;
  auto missing = read_file(tmp / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_error(), ENOENT);
  EXPECT_EQ(write_file_synced(tmp / "no" / "dir", "x").error().os_error(), ENOENT);
  EXPECT_EQ(read_file(tmp.path()).error().os_error(), EISDIR);
  // A FIFO or a device where a file belongs is refused at once, never
  // waited on or read without end.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  for (const fs::path& odd : {tmp / "fifo", fs::path("/dev/zero")}) {
    EXPECT_EQ(read_file(odd).error().message(), kNotRegularFile) << odd;
    EXPECT_EQ(read_regular_file_head(odd, 8).error().message(), kNotRegularFile) << odd;
  }
  EXPECT_EQ(read_regular_file_head(tmp.write("head", "0123456789"), 4).value(), "0123");
  EXPECT_EQ(read_regular_file_head(tmp / "head", 40).value(), "0123456789");
  EXPECT_EQ(modified_time(tmp / "nope").error().os_error(), ENOENT);
}

TEST(Files, RegularFilesOnlyAndNoMoreThanTheLimit) {
  testing::TempDir tmp;
  EXPECT_EQ(read_regular_file(tmp.write("a", "12345"), 5).value(), "12345");
  EXPECT_EQ(read_regular_file(tmp / "a", 4).error().message(), kFileTooLarge);
  EXPECT_EQ(read_regular_file("/dev/null", 5).error().message(), kNotRegularFile);
  EXPECT_EQ(read_regular_file(tmp.path(), 5).error().message(), kNotRegularFile);
  EXPECT_EQ(read_regular_file(tmp / "nope", 5).error().os_error(), ENOENT);
}

// Entries of an open folder are read, looked at, made and renamed by name,
// and never through a link: the link is the entry, not where it leads.
TEST(Files, AnOpenFolderWorksOnItsEntriesAndNeverThroughALink) {
  testing::TempDir tmp;
  tmp.write("dir/note.md", "text");
  tmp.write("outside.md", "secret");
  fs::create_symlink("../outside.md", tmp / "dir/link.md");
  ::mkfifo((tmp / "dir/fifo").c_str(), 0600);
  auto folder = OpenFolder::open(tmp / "dir");
  ASSERT_TRUE(folder);

  ReadFileState state;
  EXPECT_EQ(folder->read_regular("note.md", 64, state).value(), "text");
  EXPECT_EQ(state.stamp.id, file_id(tmp / "dir/note.md"));
  EXPECT_EQ(state.stamp, file_stamp(tmp / "dir/note.md"));
  EXPECT_EQ(folder->read_regular("link.md", 64, state).error().os_error(), ELOOP);
  EXPECT_EQ(folder->read_regular("fifo", 64, state).error().message(), kNotRegularFile);
  EXPECT_EQ(folder->read_regular("note.md", 3, state).error().message(), kFileTooLarge);
  EXPECT_EQ(folder->read_regular("gone.md", 64, state).error().os_error(), ENOENT);

  const auto note = folder->look("note.md").value();
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->regular);
  EXPECT_FALSE(note->link);
  EXPECT_EQ(note->stamp, file_stamp(tmp / "dir/note.md"));
  const auto link = folder->look("link.md").value();
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->link);
  EXPECT_FALSE(link->regular);
  EXPECT_EQ(folder->look("gone.md").value(), std::nullopt);
  EXPECT_TRUE(look_at(tmp / "dir/link.md").value()->link);
  EXPECT_EQ(look_at(tmp / "dir/note.md").value()->stamp.id, note->stamp.id);
  EXPECT_EQ(look_at(tmp / "gone").value(), std::nullopt);

  // A new file is only ever a new one: not over a file, nor through a link.
  EXPECT_EQ(folder->write_new_file("note.md", "x").error().os_error(), EEXIST);
  EXPECT_EQ(folder->write_new_file("link.md", "x").error().os_error(), EEXIST);
  auto made = folder->write_new_file("new.md", "made", 0600u);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->sync());
  ASSERT_TRUE(made->close());
  EXPECT_EQ(folder->look("new.md").value()->mode, 0600u);
  ASSERT_TRUE(folder->rename("new.md", "note.md"));
  EXPECT_EQ(read_file(tmp / "dir/note.md").value(), "made");
  EXPECT_FALSE(fs::exists(tmp / "dir/new.md"));
  folder->remove("note.md");
  folder->remove("note.md");  // nothing there is no failure
  EXPECT_FALSE(fs::exists(tmp / "dir/note.md"));
  EXPECT_TRUE(folder->sync());
  EXPECT_EQ(read_file(tmp / "outside.md").value(), "secret");
  EXPECT_EQ(OpenFolder::open(tmp / "dir/fifo").error().os_error(), ENOTDIR);
}

TEST(Files, ModifiedTimeFollowsTheFile) {
  testing::TempDir tmp;
  fs::path p = tmp.write("m", "x");
  auto when = fs::file_time_type::clock::to_sys(fs::last_write_time(p));
  EXPECT_EQ(modified_time(p).value(), std::chrono::time_point_cast<std::chrono::system_clock::duration>(when));
}

// On a file system that stamps from the file clock, a change made after a
// reading of it is never stamped before that reading, however soon it
// follows: what lets a memory of a file trust a stamp older than a reading.
TEST(Files, AChangeAfterAReadingOfTheFileClockIsStampedAtOrAfterIt) {
  testing::TempDir tmp;
  auto folder = OpenFolder::open(tmp.path());
  ASSERT_TRUE(folder);
  if (!folder->stamps_from_clock()) GTEST_SKIP() << "the temporary folder's file system stamps otherwise";
  const fs::path p = tmp.write("m", "x");
  for (int i = 0; i < 200; ++i) {
    const long long reading = file_clock_ns();
    std::ofstream(p, std::ios::binary | std::ios::trunc) << i;
    const auto stamp = file_stamp(p);
    ASSERT_TRUE(stamp);
    ASSERT_GE(stamp->modified_ns, reading) << i;
    ASSERT_GE(stamp->changed_ns, reading) << i;
  }
}

// What was made or changed before a reading of the latest stamp is never
// stamped after it, where the file system stamps finely too: each folder
// here has its times looked at before something is made in it, so that the
// change is stamped from the exact clock, and the nested folder made then
// no earlier than that (the coarse clock lags both by up to two ticks).
TEST(Files, WhatWasMadeBeforeAReadingOfTheLatestStampIsStampedAtOrBeforeIt) {
  testing::TempDir tmp;
  for (int i = 0; i < 200; ++i) {
    const fs::path outer = tmp.path() / std::to_string(i);
    ASSERT_TRUE(file_stamp(tmp.path()));
    fs::create_directory(outer);
    ASSERT_TRUE(file_stamp(outer));
    fs::create_directory(outer / "inner");
    const long long reading = latest_file_stamp_ns();
    const auto changed = file_stamp(outer);
    ASSERT_TRUE(changed);
    ASSERT_LE(changed->changed_ns, reading) << i;
    ASSERT_LE(changed->modified_ns, reading) << i;
    if (const auto born = entry_birth_ns(outer / "inner")) {
      ASSERT_LE(*born, reading) << i;
    }
  }
}

// Only a regular file of this user's is narrowed; a folder or FIFO in its
// place, reached directly or through a link, keeps its mode.
TEST(Files, MakeFilePrivateNarrowsRegularFilesOnly) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("f", "x");
  ::chmod(file.c_str(), 0644);
  fs::create_directory(tmp.path() / "folder");
  ::chmod((tmp.path() / "folder").c_str(), 0755);
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0644), 0);
  ::chmod((tmp.path() / "fifo").c_str(), 0644);
  fs::create_directory_symlink(tmp.path() / "folder", tmp.path() / "link");
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  for (const char* name : {"f", "folder", "fifo", "link", "missing"})
    EXPECT_TRUE(make_file_private(tmp.path() / name)) << name;
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(tmp.path() / "folder"), 0755u);
  EXPECT_EQ(mode(tmp.path() / "fifo"), 0644u);
}

}  // namespace
}  // namespace qm::platform
