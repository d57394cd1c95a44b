// Long lists read by a client that takes its reply slowly, over the real
// HTTP server: the rest of the daemon goes on meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/registry_index/writers.h"

namespace qm::daemon {
namespace {

// A client of one GET that reads the first piece of its reply, then takes
// nothing until let go, then the rest.
class PausedReader {
 public:
  PausedReader(std::uint16_t port, std::string_view target) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd_, 0);
    int small = 4096;  // a small window: the server's writes soon wait on this client
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const std::string request =
        "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(::send(fd_, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    thread_ = std::thread([this] { read(); });
  }
  ~PausedReader() {
    let_go();
    thread_.join();
    ::close(fd_);
  }

  void wait_for_first_piece() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    go_ = true;
    changed_.notify_all();
  }
  // The whole reply once the server closed it.
  std::string reply() {
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  void read() {
    char piece[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
      if (n <= 0) break;
      received_.append(piece, static_cast<std::size_t>(n));
      if (received_.size() >= 64 * 1024 && !started_) {
        std::unique_lock lock(mutex_);
        started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return go_; });
      }
    }
    std::lock_guard lock(mutex_);
    started_ = true;
    changed_.notify_all();
  }

  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool go_ = false;
  std::string received_;
};

// The body of a chunked reply; empty when the reply is cut before its last chunk.
std::string dechunked(const std::string& reply) {
  std::size_t at = reply.find("\r\n\r\n");
  if (at == std::string::npos) return {};
  at += 4;
  std::string body;
  for (;;) {
    const std::size_t line_end = reply.find("\r\n", at);
    if (line_end == std::string::npos) return {};
    const std::size_t size = std::stoul(reply.substr(at, line_end - at), nullptr, 16);
    if (size == 0) return body;
    body.append(reply, line_end + 2, size);
    at = line_end + 2 + size + 2;
    if (at > reply.size()) return {};
  }
}

class SlowReader : public qm::testing::ServedDaemon {};

TEST_F(SlowReader, WhileTheTranscriptionsAreReadOtherRoutesAnswerAndNewNotesAreIndexed) {
  open_index();
  // Far more than the sockets' buffers hold between them.
  ASSERT_TRUE(index_->lock()->execute(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000)
    INSERT INTO registry_items (file_path, item_type, captured_at, status, audio_status, transcription)
    SELECT '/v/' || i || '.md', 'voice_memo', 1600000000 + i / 3, 'done', CASE WHEN i % 50 = 0 THEN 'failed' END,
           printf('%.1000c', 'w') FROM n;
  )sql"));
  const std::string whole = get("/transcriptions").body;
  ASSERT_GT(whole.size(), 12'000'000u);

  PausedReader slow(port_, "/transcriptions");
  slow.wait_for_first_piece();
  // The list's writer now waits on a client that takes nothing.
  const http::ClientReply counts = get("/retry-counts");
  EXPECT_EQ(counts.body, R"({"audio":240,"ok":true,"visual":0})");
  qm::testing::put_file(vault_ / "Registry/alice/voice/new.md", "---\nstatus: done\n---\n");
  auto indexed = index::upsert_registry_item(*index_, vault_ / "Registry/alice/voice/new.md");
  ASSERT_TRUE(indexed) << indexed.error().display();
  slow.let_go();

  // Taken whole: every memo once, in the list's bytes, the note indexed
  // meanwhile (undated, so after the place the list had reached) with them.
  const std::string taken = dechunked(slow.reply());
  const std::string after = get("/transcriptions").body;
  ASSERT_GT(after.size(), whole.size());
  EXPECT_TRUE(taken == after) << "took " << taken.size() << " bytes of " << after.size();
}

}  // namespace
}  // namespace qm::daemon
