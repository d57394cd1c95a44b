#include "platform/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"
#include "platform/unix_address.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A folder whose path is far past a socket address's 107 bytes.
fs::path deep_folder(const fs::path& under) {
  fs::path folder = under;
  for (int i = 0; i < 6; ++i) folder /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(folder);
  return folder;
}

// Answers one line with the line it read, then closes.
void echo_one_line(int listener) {
  const int c = ::accept(listener, nullptr, nullptr);
  if (c < 0) return;
  std::string got;
  char ch = 0;
  while (::read(c, &ch, 1) == 1 && ch != '\n') got += ch;
  got += '\n';
  (void)!::write(c, got.data(), got.size());
  ::close(c);
}

TEST(UnixSocket, ListensAndAnswersAtPathsOfAnyLength) {
  testing::TempDir tmp;
  for (const fs::path& folder : {tmp.path(), deep_folder(tmp.path())}) {
    const fs::path path = folder / "channel.sock";
    auto listener = listen_unix_socket(path);
    ASSERT_TRUE(listener) << listener.error().display();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << "the socket is where it was asked for, its name whole";
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::thread server([fd = listener->get()] { echo_one_line(fd); });
    auto reply = unix_socket_exchange(path, "hello", std::chrono::seconds(30));
    server.join();
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(*reply, "hello");

    std::thread again([fd = listener->get()] { echo_one_line(fd); });
    auto connected = connect_unix_socket(path);
    ASSERT_TRUE(connected) << connected.error().display();
    (void)!::write(connected->get(), "x\n", 2);
    char back[2] = {};
    EXPECT_EQ(::read(connected->get(), back, 2), 2);
    again.join();
  }
}

TEST(UnixSocket, FailsPlainlyWhereNoSocketCanBe) {
  testing::TempDir tmp;
  const fs::path deep = deep_folder(tmp.path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // A name that cannot follow /proc/self/fd/N/ is refused, never cut.
  errno = 0;
  EXPECT_EQ(bind_unix_path(fd, (deep / std::string(100, 'n')).c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(bind_unix_path(fd, (deep / "missing" / "x.sock").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(bind_unix_path(fd, ""), -1);
  ::close(fd);
  auto none = unix_socket_exchange(deep / "nobody.sock", "ping", std::chrono::seconds(5));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().display().find("cannot reach " + (deep / "nobody.sock").string()), std::string::npos)
      << none.error().display();
  for (const auto& entry : fs::directory_iterator(deep)) ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
}  // namespace qm::platform
