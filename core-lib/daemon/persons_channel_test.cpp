// The person's channel as a socket: one JSON line in, one out; a peer of
// another user is refused whatever the socket's mode lets through.
#include "core-lib/daemon/persons_channel.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/testing/log_capture.h"
#include "platform/testing/as_other_user.h"
#include "platform/testing/temp_dir.h"
#include "platform/unix_socket.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

class PersonsChannelSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    if (channel_) channel_->stop();
    guard_.reset();
    io_.stop();
    thread_.join();
  }
  void start(const fs::path& path) {
    auto started = start_persons_channel(io_, path, [](const json::Value& request) {
      json::Value out = json::Value::object();
      out["ok"] = true;
      out["echo"] = request;
      return out;
    });
    ASSERT_TRUE(started) << started.error().display();
    channel_ = std::move(*started);
  }

  qm::testing::TempDir tmp_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  std::thread thread_;
  std::unique_ptr<PersonsChannel> channel_;
};

TEST_F(PersonsChannelSocket, AnswersEachLineOfItsOwnUserAndIsPrivate) {
  const fs::path path = tmp_.path() / "private" / "channel.sock";
  fs::create_directories(path.parent_path());
  ::chmod(path.parent_path().c_str(), 0755);
  std::ofstream(path) << "old";
  EXPECT_FALSE(start_persons_channel(io_, path, {}));  // a file in the way is not replaced
  fs::remove(path);
  start(path);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  json::Value ping = json::Value::object();
  ping["request"] = "ping";
  auto reply = ask_persons_channel(ping, path);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(json::to_text(*reply), R"({"echo":{"request":"ping"},"ok":true})");
  // Not JSON, or not an object: a refusal on the same connection's line.
  auto bad = platform::unix_socket_exchange(path, "[1,2", std::chrono::seconds(10));
  ASSERT_TRUE(bad) << bad.error().display();
  EXPECT_EQ(*bad, R"({"error":"a request is one JSON object per line","ok":false})");

  // A daemon that was killed left its socket: the next one takes its place.
  channel_.reset();
  EXPECT_FALSE(fs::exists(path));
  ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  fs::remove(path);
  start(path);
  EXPECT_TRUE(ask_persons_channel(ping, path));
}

// The socket a killed daemon left, with nothing listening on it: asked, it
// tells a daemon not running and the way on, not the system's refusal.
TEST_F(PersonsChannelSocket, ASocketNothingListensOnIsADaemonNotRunning) {
  const fs::path path = tmp_.path() / "channel.sock";
  {
    auto listening = platform::listen_unix_socket(path, 1);
    ASSERT_TRUE(listening) << listening.error().display();
  }
  ASSERT_TRUE(fs::exists(path));
  json::Value ping = json::Value::object();
  ping["request"] = "ping";
  auto reply = ask_persons_channel(ping, path);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().display(), "the daemon is not running for this user (nothing answers on " + path.string() +
                                         "); start it with `app start`");
}

// A later daemon of this user took the channel's name: its socket is its
// channel, and this one's stop leaves it there.
TEST_F(PersonsChannelSocket, ASocketALaterDaemonPutAtItsNameOutlivesItsStop) {
  const fs::path path = tmp_.path() / "private" / "channel.sock";
  start(path);
  fs::remove(path);
  auto other = platform::listen_unix_socket(path, 1);
  ASSERT_TRUE(other) << other.error().display();
  struct stat theirs {};
  ASSERT_EQ(::lstat(path.c_str(), &theirs), 0);
  channel_->keep_reachable();  // not taken back either
  channel_.reset();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, theirs.st_ino);
}

// The channel's folders deleted under it: bound again, as privately as at
// the start, and served by the same loop.
TEST_F(PersonsChannelSocket, ALostNameIsBoundAgain) {
  const fs::path path = tmp_.path() / "settings" / "private" / "channel.sock";
  start(path);
  json::Value ping = json::Value::object();
  ping["request"] = "ping";
  fs::remove_all(tmp_.path() / "settings");
  EXPECT_FALSE(ask_persons_channel(ping, path));
  channel_->keep_reachable();
  EXPECT_TRUE(ask_persons_channel(ping, path, std::chrono::seconds(30)));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  channel_->keep_reachable();  // its own again: left as it is
  EXPECT_TRUE(ask_persons_channel(ping, path, std::chrono::seconds(30)));
}

// A channel whose folder could not be made at the start (a file where it
// should be): said once however often it is looked at, and served by the
// first look once its way is clear, by a loop of its own.
TEST_F(PersonsChannelSocket, AChannelThatCouldNotStartIsServedOnceItsWayIsClear) {
  const fs::path blocked = tmp_.path() / "settings" / "private";
  const fs::path path = blocked / "channel.sock";
  fs::create_directories(blocked.parent_path());
  std::ofstream(blocked) << "not a folder";
  qm::testing::LogCapture log;
  channel_ = serve_persons_channel(io_, path, [](const json::Value&) {
    json::Value out = json::Value::object();
    out["ok"] = true;
    return out;
  });
  json::Value ping = json::Value::object();
  ping["request"] = "ping";
  EXPECT_FALSE(ask_persons_channel(ping, path));
  channel_->keep_reachable();
  channel_->keep_reachable();
  EXPECT_EQ(log.count("The person's channel is not served: cannot make the folder of the person's channel: " +
                      blocked.string() + " is not a folder"),
            1);
  EXPECT_EQ(log.count("is not served"), 1);
  EXPECT_TRUE(fs::is_regular_file(blocked));  // what was put there stays

  fs::remove(blocked);
  channel_->keep_reachable();
  auto reply = ask_persons_channel(ping, path, std::chrono::seconds(30));
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(json::to_text(*reply), R"({"ok":true})");
  struct stat st {};
  ASSERT_EQ(::stat(blocked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  channel_->keep_reachable();
  EXPECT_EQ(log.count("The person's channel listens at " + log::quoted(path.native())), 1);
  // Lost again later: bound again, by the same loop.
  fs::remove_all(tmp_.path() / "settings");
  channel_->keep_reachable();
  EXPECT_TRUE(ask_persons_channel(ping, path, std::chrono::seconds(30)));
  EXPECT_EQ(log.count("The person's channel listens again at"), 1);
}

TEST_F(PersonsChannelSocket, APeerOfAnotherUserIsRefusedAndLogged) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user here";
  // A folder and socket anyone may reach, so that only the peer check stands.
  const fs::path folder = tmp_.path() / "open";
  fs::create_directories(folder);
  ::chmod(tmp_.path().c_str(), 0755);
  const fs::path path = folder / "channel.sock";
  start(path);
  ::chmod(folder.c_str(), 0755);
  ::chmod(path.c_str(), 0666);
  qm::testing::LogCapture log;
  auto answer = qm::testing::unix_exchange_as_user(qm::testing::kNobody, path.string(),
                                                   R"({"request":"answer_card","card":"x","answer":"Allow"})"
                                                   "\n");
  ASSERT_TRUE(answer) << "the child could not connect";
  EXPECT_EQ(*answer, R"({"error":"the person's channel answers only the user the daemon runs as","ok":false})"
                     "\n");
  EXPECT_EQ(log.count("person's channel: refused a connection from user 65534"), 1);

  // In its real place, the private folder, another user cannot even reach it.
  ::chmod(folder.c_str(), 0700);
  EXPECT_FALSE(qm::testing::unix_exchange_as_user(qm::testing::kNobody, path.string(), "{}\n"));
}

}  // namespace
}  // namespace qm::daemon
