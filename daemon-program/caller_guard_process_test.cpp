// The daemon program on a loopback port, called the way other programs and
// pages of the machine might call it: who may call, what a named path may
// reach, and the temporary files a killed daemon leaves behind.
#include <poll.h>

#include "daemon-program/daemon_process_fixture.h"
#include "platform/testing/as_other_user.h"

namespace daemon_process {
namespace {

using qm::http::ClientRequest;

// Sends `bytes` on a new connection and reads until the daemon closes it or
// `stop` has come (empty: until it closes, or 10 seconds).
std::string send_and_read(std::uint16_t port, const std::string& bytes, std::string_view stop = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && (stop.empty() || got.find(stop) == std::string::npos)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

class CallerGuard : public OnboardedVault {
 protected:
  // Starts the daemon on the onboarded vault and waits for its API.
  std::uint16_t start_daemon(std::vector<std::string> env = {}) {
    fs::create_directories(vault() / "Registry" / "alice");
    env.insert(env.end(), fast_.begin(), fast_.end());
    env.push_back("TMPDIR=" + tmp().string());
    const std::size_t i = started_.size();
    start({}, std::nullopt, env);
    EXPECT_TRUE(eventually([&] { return listening(i); })) << err(i);
    auto file = port_file();
    return file ? static_cast<std::uint16_t>(std::stoi(slurp(*file))) : 0;
  }
  fs::path tmp() const { return dir_ / "tmp"; }
  // The daemon's private temporary folder under that TMPDIR.
  fs::path private_tmp() const { return tmp() / ("quillmoor-" + std::to_string(::geteuid())); }

  qm::http::ClientReply post(std::uint16_t port, const std::string& target, const std::string& body,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    auto r = qm::http::loopback_request(port, ClientRequest{"POST", target, headers, body}, 30s);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : qm::http::ClientReply{};
  }
};

TEST_F(CallerGuard, OnlyTheDaemonsOwnPagesAndTheAppMayPostAndCallerHeadersAreChecked) {
  write_config(true);
  fs::create_directories(tmp());
  const std::uint16_t port = start_daemon({"QM_APP_ORIGIN=fennick://app"});
  ASSERT_NE(port, 0);
  const std::string p = std::to_string(port);
  const std::string kind_error = R"({"error":"kind must be one of: audio, visual, all","ok":false})";
  struct Case {
    std::string origin;
    bool allowed;
  } cases[] = {{"http://127.0.0.1:" + p, true},
               {"http://localhost:" + p, true},
               {"fennick://app", true},
               {"http://localhost:5173", false},
               {"http://127.0.0.1:1", false},
               {"https://evil.example", false},
               {"null", false},
               {"http://[::1]:" + p, false}};
  for (const Case& c : cases) {
    const auto reply = post(port, "/retry", R"({"kind":"pictures"})", {{"Origin", c.origin}});
    EXPECT_EQ(reply.status, c.allowed ? 200u : 403u) << c.origin;
    EXPECT_EQ(reply.body, c.allowed ? kind_error : "Forbidden: cross-origin request") << c.origin;
  }
  // Programs that send no Origin (the command line, curl) are served.
  EXPECT_EQ(post(port, "/retry", R"({"kind":"pictures"})").body, kind_error);

  const std::string host = "Host: 127.0.0.1:" + p + "\r\n";
  const std::string twice = send_and_read(port, "GET /status HTTP/1.1\r\n" + host + host + "Connection: close\r\n\r\n");
  EXPECT_TRUE(twice.starts_with("HTTP/1.1 400")) << twice;
  const std::string origins = send_and_read(
      port, "POST /retry HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p +
                "\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(origins.starts_with("HTTP/1.1 400")) << origins;
  // A body of unknown framing: refused, and what follows it is never served.
  const std::string coded =
      send_and_read(port, "POST /retry HTTP/1.1\r\n" + host +
                              "Transfer-Encoding: gzip\r\nContent-Type: application/json\r\n\r\n"
                              "POST /retry HTTP/1.1\r\n" +
                              host + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_TRUE(coded.starts_with("HTTP/1.1 501")) << coded;
  EXPECT_EQ(coded.find("Bulk retry started"), std::string::npos) << coded;
}

TEST_F(CallerGuard, AnotherUserOfTheMachineIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  write_config(true);
  fs::create_directories(tmp());
  const std::uint16_t port = start_daemon();
  ASSERT_NE(port, 0);
  const std::string request = "POST /retry HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  const std::optional<std::string> got = qm::testing::exchange_as_user(qm::testing::kNobody, port, request);
  ASSERT_TRUE(got);
  const std::string& answer = *got;
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nForbidden: the connection comes from another user")) << answer;
  // The daemon's own user is served.
  EXPECT_EQ(post(port, "/retry", "{}").body, R"({"message":"Bulk retry started","ok":true})");
}

TEST_F(CallerGuard, RetryAndListenAudioStayInsideTheVault) {
  write_config(true);
  fs::create_directories(tmp());
  const fs::path outside = dir_ / "elsewhere" / "failed.md";
  fs::create_directories(outside.parent_path());
  const std::string failed = "---\nstatus: failed\naudio_status: failed\n---\n";
  std::ofstream(outside) << failed;
  fs::create_directories(vault() / "Registry" / "alice" / "voice");
  fs::create_symlink(outside, vault() / "Registry" / "alice" / "voice" / "link.md");
  const std::uint16_t port = start_daemon();
  ASSERT_NE(port, 0);

  for (const fs::path& named : {outside, vault() / "Registry" / "alice" / "voice" / "link.md"}) {
    const auto reply = post(port, "/retry", R"({"file_path":")" + named.string() + R"("})");
    EXPECT_EQ(reply.status, 403u) << named;
    EXPECT_NE(reply.body.find(R"("ok":false)"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("outside the vault"), std::string::npos) << reply.body;
  }
  EXPECT_EQ(slurp(outside), failed);

  // A listen recording whose extension tries to climb out is filed in Media.
  const auto created = post(port, "/listen", R"({"prompt":"Where?"})");
  const auto listen = qm::codec::read_from_text<qm::json::Value>(created.body);
  ASSERT_TRUE(listen && listen->is_object()) << created.body;
  const std::string id = listen->as_object().at("request").as_object().at("id").as_string();
  auto uploaded = qm::http::loopback_request(port,
                                             ClientRequest{"POST",
                                                           "/listen/" + id + "/audio?ext=..%2F..%2F..%2Fescaped",
                                                           {{"Content-Type", "application/octet-stream"}},
                                                           std::string("RIFF not really audio")},
                                             30s);
  ASSERT_TRUE(uploaded) << uploaded.error().display();
  EXPECT_EQ(uploaded->status, 200u);
  EXPECT_NE(uploaded->body.find(R"("ok":true)"), std::string::npos) << uploaded->body;
  std::vector<std::string> media;
  for (const auto& e : fs::directory_iterator(vault() / "Media")) media.push_back(e.path().filename().string());
  ASSERT_EQ(media.size(), 1u);
  EXPECT_TRUE(media[0].starts_with("memo-") && media[0].ends_with(".escaped")) << media[0];
  EXPECT_FALSE(fs::exists(dir_ / "escaped"));
}

TEST_F(CallerGuard, LeftoversOfAKilledDaemonAreSweptAtTheNextStart) {
  write_config(true);
  fs::create_directories(tmp());
  const std::uint16_t port = start_daemon();
  ASSERT_NE(port, 0);

  // A large recording on its way in when the daemon is killed.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string head = "POST /transcriptions/record?ext=wav HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: 8388608\r\n\r\n";
  const std::string part = head + std::string(3 * 1024 * 1024, 'a');
  ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
  auto bodies = [&] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(private_tmp(), ec))
      if (e.path().filename().string().starts_with("request-body-")) found.push_back(e.path());
    return found;
  };
  ASSERT_TRUE(eventually([&] { return bodies().size() == 1 && fs::file_size(bodies()[0]) > 2 * 1024 * 1024; }));
  const fs::path body = bodies()[0];
  ::kill(started_[0], SIGKILL);
  EXPECT_EQ(wait_exit(started_[0]), 128 + SIGKILL);
  ::close(fd);
  ASSERT_TRUE(fs::exists(body));

  // An engine upload a kill left, one a live process still holds, and files
  // of other names.
  auto plant = [&](const std::string& name) {
    const fs::path p = private_tmp() / name;
    std::ofstream(p) << "audio";
    fs::last_write_time(p, fs::file_time_type::clock::now() - 1h);
    return p;
  };
  const fs::path upload = plant("vudu-upload-k1LLed");
  const fs::path held = plant("vudu-upload-HELD42");
  const int held_fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  const fs::path others[] = {plant("request-body-ABCDEF.keep"), plant("request-body-ABC"), plant("notes.md")};

  // The sweep runs beside the start, once the listener answers.
  ASSERT_NE(start_daemon(), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(body) && !fs::exists(upload); }));
  EXPECT_TRUE(fs::exists(held));
  for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other;
  ::close(held_fd);
}

}  // namespace
}  // namespace daemon_process
