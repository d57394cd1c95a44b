#include "base/bounded_read.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"
#include "platform/unix_address.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;

TEST(BoundedRead, ReadsRegularFilesAndKeepsTheOsError) {
  qm::testing::TempDir tmp;
  EXPECT_EQ(read_bounded(tmp.write("a.md", std::string("x\0y", 3)), FileKind::note).value(), std::string("x\0y", 3));
  fs::create_symlink(tmp / "a.md", tmp / "link.md");
  EXPECT_EQ(read_bounded(tmp / "link.md", FileKind::note).value(), std::string("x\0y", 3));
  EXPECT_EQ(read_bounded(tmp / "missing.md", FileKind::note).error().os_error(), ENOENT);
}

TEST(BoundedRead, RefusesWhatIsNoRegularFile) {
  qm::testing::TempDir tmp;
  qm::testing::StuckFifo fifo(tmp / "note.md");
  auto from_fifo = read_bounded(fifo.path(), FileKind::note);
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().display(), fifo.path().string() + " is not a regular file");

  fs::create_symlink("/dev/zero", tmp / "config.json");
  EXPECT_EQ(read_bounded(tmp / "config.json", FileKind::configuration).error().display(),
            (tmp / "config.json").string() + " is not a regular file");
  EXPECT_EQ(read_bounded(tmp.path(), FileKind::data).error().display(), tmp.path().string() + " is not a regular file");

  // A socket cannot even be opened: still named, and still no regular file.
  const fs::path socket_note = tmp / "socket.md";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  ASSERT_EQ(platform::bind_unix_path(sock, socket_note.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(read_bounded(socket_note, FileKind::note).error().display(),
            socket_note.string() + " is not a regular file");
  ::close(sock);
}

TEST(BoundedRead, EachKindHasItsSizeLimit) {
  EXPECT_EQ(size_limit(FileKind::note), 64u << 20);
  EXPECT_EQ(size_limit(FileKind::configuration), 16u << 20);
  qm::testing::TempDir tmp;
  const fs::path big = tmp / "config.json";
  {
    std::string chunk(1 << 20, ' ');
    std::string text;
    for (int i = 0; i <= 16; ++i) text += chunk;
    tmp.write("config.json", text);
  }
  EXPECT_EQ(read_bounded(big, FileKind::configuration).error().display(),
            big.string() + " is larger than 16 MiB, the most a configuration file may hold");
  EXPECT_EQ(read_bounded(big, FileKind::note)->size(), 17u << 20);
  fs::resize_file(big, 16u << 20);
  EXPECT_TRUE(read_bounded(big, FileKind::configuration));
}

}  // namespace
TEST(BoundedRead, NarrativeFile) {
  qm::testing::TempDir tmp;
  fs::path note = tmp.write("life/current-context.md", "\n  Busy spring.\n\n");
  // 2025-03-01T08:15:00.75Z: the fraction is dropped.
  const struct timespec times[2] = {{1740816900, 750000000}, {1740816900, 750000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, note.c_str(), times, 0), 0);
  auto read = read_narrative_file(note);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "Busy spring.");
  EXPECT_EQ(read->modified_at, "2025-03-01T08:15:00+00:00");
  EXPECT_EQ(read->path, note.string());

  const struct timespec before_1970[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, note.c_str(), before_1970, 0), 0);
  EXPECT_EQ(read_narrative_file(note)->modified_at, "1970-01-01T00:00:00+00:00");

  EXPECT_FALSE(read_narrative_file(tmp.write("blank.md", "\n \n\t\n")));
  EXPECT_FALSE(read_narrative_file(tmp / "missing.md"));
  EXPECT_FALSE(read_narrative_file(tmp.write("latin1.md", "caf\xE9")));
}

}  // namespace qm::base
