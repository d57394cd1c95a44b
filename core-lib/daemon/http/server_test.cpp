#include "core-lib/daemon/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/http/sse.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/testing/as_other_user.h"
#include "platform/testing/loopback_listener.h"

namespace qm::http {

struct EchoBody {
  std::string text;
  std::vector<std::uint32_t> counts;
  bool loud = false;
};
struct Days {
  struct Day {
    std::string date;
  };
  std::vector<Day> days;
};
struct TextQuery {
  std::string name;
  std::optional<std::string> period;
};

}  // namespace qm::http

namespace qm::codec {
template <>
inline constexpr auto describe<http::EchoBody> = record<http::EchoBody>(
    "EchoBody", field(&http::EchoBody::text, "text"), field(&http::EchoBody::counts, "counts").defaulted(),
    field(&http::EchoBody::loud, "loud").defaulted());
template <>
inline constexpr auto describe<http::Days::Day> = record<http::Days::Day>("Day", field(&http::Days::Day::date, "date"));
template <>
inline constexpr auto describe<http::Days> = record<http::Days>("Days", field(&http::Days::days, "days"));
template <>
inline constexpr auto describe<http::TextQuery> = record<http::TextQuery>("TextQuery",
                                                                          field(&http::TextQuery::name, "name"),
                                                                          field(&http::TextQuery::period, "period"));
}  // namespace qm::codec

namespace qm::http {
namespace {

using namespace std::chrono_literals;

// An event source fed by the test: messages queue until the stream takes them.
class QueueStream : public EventStream {
 public:
  void push(std::string name, std::string data) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(sse_message(name, data));
      wake = std::move(wake_);
      wake_ = nullptr;
    }
    if (wake) wake();
  }
  Poll poll(std::string& message) override {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return Poll::empty;
    message = std::move(queue_.front());
    queue_.pop_front();
    return Poll::message;
  }
  void on_ready(std::function<void()> wake) override {
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        wake_ = std::move(wake);
        return;
      }
    }
    if (wake) wake();
  }
  ~QueueStream() override { dropped->store(true); }
  std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);

 private:
  std::mutex mutex_;
  std::deque<std::string> queue_;
  std::function<void()> wake_;
};

// A source that has one message and then ends.
class EndingStream : public EventStream {
 public:
  Poll poll(std::string& message) override {
    if (sent_) return Poll::closed;
    sent_ = true;
    message = sse_message("done", "{}");
    return Poll::message;
  }
  void on_ready(std::function<void()> wake) override {
    if (wake) wake();
  }

 private:
  bool sent_ = false;
};

using Headers = std::vector<std::pair<std::string, std::string>>;
ClientRequest R(std::string method, std::string target, Headers headers = {},
                std::optional<std::string> body = std::nullopt) {
  return ClientRequest{std::move(method), std::move(target), std::move(headers), std::move(body)};
}

// A reply many times a socket's send buffer, no two neighbouring blocks alike.
const std::string& large_body() {
  static const std::string body = [] {
    std::string b;
    for (int i = 0; b.size() < 6 * 1024 * 1024; ++i) b += std::to_string(i) + ",";
    return b;
  }();
  return body;
}

// What arrives on `fd` until `done` says it is all, the peer closes or
// `limit` passes.
std::string read_until(int fd, std::chrono::seconds limit, const std::function<bool(const std::string&)>& done) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && !done(got)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// large_body() in a file of the test's temporary folder, made once.
const std::filesystem::path& large_file() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path made = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
                                       ("qm-server-large-" + std::to_string(::getpid()));
    std::ofstream(made, std::ios::binary) << large_body();
    return made;
  }();
  return path;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Router r;
    auto add = [&](Method m, const char* path, Endpoint e) { ASSERT_TRUE(r.add(m, path, std::move(e))); };
    add(Method::get, "/status", {[](Request&) { return Reply::json("{\"running\":true}"); }});
    add(Method::get, "/large", {[](Request&) { return Reply::text(large_body(), 200); }});
    add(Method::get, "/large/file", {[](Request&) {
          Reply reply;
          auto file = platform::open_regular_file_at_real_path(large_file());
          if (!file) return Reply::text(file.error().display(), 500);
          reply.file = std::make_shared<platform::OpenRegularFile>(std::move(*file));
          return reply;
        }});
    add(Method::post, "/echo",
        {[](Request& req) {
           auto body = read_json_body<EchoBody>(req);
           if (!body) return std::move(body.error());
           return Reply::json(codec::to_json_text(*body));
         },
         BodyUse::json});
    add(Method::post, "/days",
        {[](Request& req) {
           auto body = read_json_body<Days>(req);
           if (!body) return std::move(body.error());
           return Reply::json(codec::to_json_text(*body));
         },
         BodyUse::json});
    add(Method::get, "/query", {[](Request& req) {
          auto q = read_query<TextQuery>(req);
          if (!q) return std::move(q.error());
          return Reply::json(codec::to_json_text(*q));
        }});
    add(Method::post, "/upload",
        {[this](Request& req) {
           std::string where = req.body_file ? req.body_file->path().string() : std::string("memory");
           {
             std::lock_guard lock(mutex_);
             last_upload_ = where;
             if (req.body_file) {
               upload_file_existed_ = std::filesystem::exists(req.body_file->path());
               upload_file_size_ = std::filesystem::file_size(req.body_file->path());
               upload_file_held_ =
                   !platform::files_held_open({std::filesystem::canonical(req.body_file->path())}).empty();
             }
           }
           return Reply::text(std::to_string(req.body_size), 200);
         },
         BodyUse::raw, 8 * 1024 * 1024, true});
    add(Method::post, "/optional",
        {[](Request& req) {
           auto body = read_optional_json_body<EchoBody>(req);
           return Reply::text(body ? body->text : "no body", 200);
         },
         BodyUse::optional_json});
    add(Method::get, "/stream", {[this](Request&) {
          auto s = std::make_shared<QueueStream>();
          {
            std::lock_guard lock(mutex_);
            streams_.push_back(s);
          }
          cv_.notify_all();
          Reply r;
          r.stream = s;
          return r;
        }});
    add(Method::get, "/stream/ending", {[](Request&) {
          Reply r;
          r.stream = std::make_shared<EndingStream>();
          return r;
        }});
    // Bodies made while they are sent: whole, failing before or after some
    // of it went out, and one without end that stops once it is cut.
    auto made = [](std::function<std::optional<Reply>(BodyWriter&)> maker) {
      Endpoint e{[maker](Request&) {
        Reply reply = Reply::json("");
        reply.body_maker = maker;
        return reply;
      }};
      return e;
    };
    add(Method::get, "/made/large", made([](BodyWriter& out) -> std::optional<Reply> {
          const std::string& body = large_body();
          for (std::size_t at = 0; at < body.size(); at += 1000)
            if (!out.write(std::string_view(body).substr(at, 1000))) break;
          return std::nullopt;
        }));
    add(Method::get, "/made/small", made([](BodyWriter& out) -> std::optional<Reply> {
          out.write(R"({"a":)");
          out.write("1}");
          return std::nullopt;
        }));
    add(Method::get, "/made/failing", made([](BodyWriter& out) -> std::optional<Reply> {
          out.write(std::string(100, 'x'));
          return Reply::json(R"({"error":"gone","ok":false})");
        }));
    add(Method::get, "/made/failing-late", made([](BodyWriter& out) -> std::optional<Reply> {
          out.write(std::string(300 * 1024, 'x'));
          return Reply::json(R"({"error":"gone","ok":false})");
        }));
    add(Method::get, "/made/endless", made([this](BodyWriter& out) -> std::optional<Reply> {
          const std::string piece(4096, 'y');
          while (out.write(piece)) {}
          {
            std::lock_guard lock(mutex_);
            endless_stopped_ = true;
          }
          cv_.notify_all();
          return std::nullopt;
        }));
    ServerOptions options;
    // Long enough that a client read slowly on a loaded machine is not
    // taken for one that stopped; the stall test waits for the cut itself.
    options.stalled_body_timeout = 5s;
    options.sse_ping_interval = 300ms;
    options.read_timeout = 1500ms;
    options.app_origin = "fennick://app";
    options.begin_request = [this](std::string label) {
      std::lock_guard lock(mutex_);
      labels_.push_back(label);
      ++in_flight_;
      return std::uint64_t(labels_.size());
    };
    options.end_request = [this](std::uint64_t) {
      std::lock_guard lock(mutex_);
      --in_flight_;
    };
    auto server = Server::start(io_, std::move(r), 0, options);
    ASSERT_TRUE(server) << server.error().display();
    server_ = std::move(*server);
    port_ = server_->port();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    server_.reset();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  ClientReply send(ClientRequest req) {
    auto reply = loopback_request(port_, req, 10s);
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().display());
    return reply ? *reply : ClientReply{};
  }
  ClientReply post_json(std::string target, std::string body) {
    return send(R("POST", std::move(target), {{"Content-Type", "application/json"}}, std::move(body)));
  }

  // A raw connection for what well-behaved clients never send.
  int connect_raw() {
    int fd = qm::testing::connect_to_loopback(port_);
    EXPECT_GE(fd, 0);
    return fd;
  }
  static void send_raw(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads until the peer closes, `stop` shows up, or `limit` passes.
  static std::string read_raw(int fd, std::chrono::milliseconds limit, std::string_view stop = {}) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (!stop.empty() && out.find(stop) != std::string::npos) break;
    }
    return out;
  }

  // Requests end just after their reply reaches the client.
  int in_flight_after_replies() {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (in_flight_ == 0) return 0;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    return in_flight_;
  }

  std::shared_ptr<QueueStream> wait_for_stream(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 5s, [&] { return streams_.size() >= n; });
    return streams_.size() >= n ? streams_[n - 1] : nullptr;
  }

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<QueueStream>> streams_;
  std::vector<std::string> labels_;
  int in_flight_ = 0;
  std::string last_upload_;
  bool upload_file_existed_ = false;
  std::uintmax_t upload_file_size_ = 0;
  bool upload_file_held_ = false;
  bool endless_stopped_ = false;
};

// The body of a chunked reply read whole; none when it lacks its last chunk.
std::optional<std::string> unchunked(std::string_view wire) {
  std::string body;
  for (;;) {
    const std::size_t line_end = wire.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::size_t size = std::stoul(std::string(wire.substr(0, line_end)), nullptr, 16);
    wire.remove_prefix(line_end + 2);
    if (size == 0) return wire.starts_with("\r\n") ? std::optional(body) : std::nullopt;
    if (wire.size() < size + 2) return std::nullopt;
    body.append(wire.substr(0, size));
    wire.remove_prefix(size + 2);
  }
}

TEST_F(ServerTest, RoutingAnswersNotFoundWrongMethodAndHead) {
  ClientReply ok = send(R("GET", "/status?verbose=1"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"running\":true}");
  EXPECT_EQ(ok.header("content-type"), "application/json");

  ClientReply head = send(R("HEAD", "/status"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-length"), "16");

  for (const char* path : {"/nothing", "/status/"}) {
    ClientReply missing = send(R("GET", path));
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, "") << path;
  }
  ClientReply wrong = send(R("POST", "/status", {}, std::string("{}")));
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("allow"), "GET,HEAD");

  EXPECT_EQ(in_flight_after_replies(), 0);
  std::lock_guard lock(mutex_);
  ASSERT_GE(labels_.size(), 5u);
  EXPECT_EQ(labels_[0], "GET /status");
  EXPECT_EQ(labels_[2], "GET /nothing");
}

TEST_F(ServerTest, RefusesForeignHostsAndCrossSiteWritesBeforeRouting) {
  for (std::string bad : std::vector<std::string>{
           "evil.example:" + std::to_string(port_), "evil.example", "127.0.0.1:1",
           "127.0.0.1:", "localhost.evil.com:" + std::to_string(port_), "128.0.0.1:" + std::to_string(port_)}) {
    ClientReply r = send(R("GET", "/nothing", {{"Host", bad}}));
    EXPECT_EQ(r.status, 403) << bad;
  }
  for (std::string good :
       std::vector<std::string>{"localhost:" + std::to_string(port_), "127.0.0.1:" + std::to_string(port_),
                                "[::1]:" + std::to_string(port_), "LOCALHOST:" + std::to_string(port_), "127.0.0.1"}) {
    EXPECT_EQ(send(R("GET", "/status", {{"Host", good}})).status, 200) << good;
  }
  // A page elsewhere may read (photo links keep working) but not write.
  EXPECT_EQ(send(R("GET", "/status", {{"Origin", "https://evil.example"}})).status, 200);
  const std::string p = std::to_string(port_);
  const std::string other = std::to_string(port_ == 65535 ? 1 : port_ + 1);
  struct Case {
    std::string origin;
    unsigned status;
  } cases[] = {
      {"http://127.0.0.1:" + p, 200},
      {"http://localhost:" + p, 200},
      {"HTTP://LocalHost:" + p, 200},
      {"fennick://app", 200},
      {"FENNICK://APP", 200},
      {"https://evil.example", 403},
      {"null", 403},
      {"http://localhost:5173", 403},
      {"http://127.0.0.1:" + other, 403},
      {"http://localhost", 403},
      {"https://127.0.0.1:" + p, 403},
      {"http://127.0.0.1:" + p + "/", 403},
      {"http://[::1]:" + p, 403},
      {"http://127.0.0.2:" + p, 403},
      {"fennick://app.evil", 403},
      {"", 403},
  };
  for (const Case& c : cases) {
    ClientReply r = send(R("POST", "/echo", {{"Origin", c.origin}, {"Content-Type", "application/json"}},
                           std::string("{\"text\":\"x\"}")));
    EXPECT_EQ(r.status, c.status) << c.origin;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "Forbidden: cross-origin request") << c.origin;
    }
  }
  // Refused before routing: an unknown path gets 403, not 404.
  EXPECT_EQ(send(R("DELETE", "/nothing", {{"Origin", "https://evil.example"}})).status, 403);
}

TEST(OriginRule, TheAppOriginNeverAdmitsNull) {
  EXPECT_TRUE(origin_is_allowed("http://localhost:8", 8, ""));
  EXPECT_FALSE(origin_is_allowed("", 8, ""));
  EXPECT_FALSE(origin_is_allowed("null", 8, "null"));
  EXPECT_FALSE(origin_is_allowed("NULL", 8, "Null"));
}

TEST_F(ServerTest, RepeatedCallerHeadersAndUnknownBodyCodingsAreRefused) {
  struct Case {
    std::string headers;
    std::string status_line;
    std::string body;
  } cases[] = {
      {"Host: " + host() + "\r\nHost: " + host() + "\r\n", "HTTP/1.1 400", "Bad request: more than one Host header"},
      {"Host: " + host() + "\r\nOrigin: http://" + host() + "\r\nOrigin: http://" + host() + "\r\n", "HTTP/1.1 400",
       "Bad request: more than one Origin header"},
      {"Host: evil.example\r\nHost: " + host() + "\r\n", "HTTP/1.1 400", "Bad request: more than one Host header"},
      {"Host: " + host() + "\r\nTransfer-Encoding: gzip\r\n", "HTTP/1.1 501",
       "Not Implemented: Transfer-Encoding gzip"},
      {"Host: " + host() + "\r\nTransfer-Encoding: identity\r\n", "HTTP/1.1 501",
       "Not Implemented: Transfer-Encoding identity"},
      {"Host: " + host() + "\r\nTransfer-Encoding: gzip, chunked\r\n", "HTTP/1.1 501",
       "Not Implemented: Transfer-Encoding gzip, chunked"},
  };
  for (const Case& c : cases) {
    int fd = connect_raw();
    // What follows a body of unknown framing must never be served as a request.
    send_raw(fd, "POST /echo HTTP/1.1\r\n" + c.headers +
                     "Content-Type: application/json\r\n\r\n"
                     "GET /status HTTP/1.1\r\nHost: " +
                     host() + "\r\n\r\n");
    // A 501 closes the connection; after a 400 the next request may follow.
    const bool closes = c.status_line.ends_with("501");
    std::string answer = read_raw(fd, 5s, closes ? std::string_view() : std::string_view(c.body));
    ::close(fd);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.headers << answer;
    EXPECT_NE(answer.find("\r\n\r\n" + c.body), std::string::npos) << answer;
    if (closes) {
      EXPECT_EQ(answer.find("running"), std::string::npos) << answer;
    }
  }
  // A chunked body is read as before.
  int fd = connect_raw();
  send_raw(fd, "POST /echo HTTP/1.1\r\nHost: " + host() +
                   "\r\nTransfer-Encoding: Chunked\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                   "c\r\n{\"text\":\"x\"}\r\n0\r\n\r\n");
  std::string answer = read_raw(fd, 5s);
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

TEST_F(ServerTest, AnotherUserOfTheMachineIsRefusedWhateverItAsks) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  const std::string request = "GET /status HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  const std::optional<std::string> got = testing::exchange_as_user(testing::kNobody, port_, request);
  ASSERT_TRUE(got);
  const std::string& answer = *got;
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::string(kOtherUserRefused))) << answer;
  // This user's own requests are served.
  EXPECT_EQ(send(R("GET", "/status")).status, 200);
}

// Another user cannot take up the connections: beyond a few of its own at
// once, one more is closed at once, and this user is served meanwhile.
TEST_F(ServerTest, AnotherUserHoldsOnlyAFewConnections) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  const std::uint16_t port = port_;
  const std::string request = "GET /status HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  int proceed[2];
  ASSERT_EQ(::pipe(proceed), 0);
  std::thread own([&] {
    char c;
    if (::read(ready[0], &c, 1) == 1) {
      // The other user holds its connections now.
      auto reply = loopback_request(port, {.target = "/status"}, 5s);
      EXPECT_TRUE(reply && reply->status == 200);
    }
    (void)::write(proceed[1], "x", 1);
  });
  const std::optional<std::string> got = testing::output_as_user(testing::kNobody, [&](int out) {
    auto dial = [port] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
    };
    int held[16];
    int count = 0;
    for (; count < 16; ++count) {
      held[count] = dial();
      if (held[count] < 0) return 3;
    }
    (void)::write(ready[1], "x", 1);
    // Which of them the server closed at once, unanswered (well within the
    // read time-out that closes the others in the end).
    const timespec pause{0, 200'000'000};
    ::nanosleep(&pause, nullptr);
    char c;
    int open_one = -1;
    for (int i = 0; i < count; ++i) {
      pollfd p{held[i], POLLIN, 0};
      const bool closed = ::poll(&p, 1, 0) > 0 && ::recv(held[i], &c, 1, MSG_PEEK) <= 0;
      if (!closed && open_one < 0) open_one = i;
      (void)::write(out, closed ? "c" : "o", 1);
    }
    // One kept still gets its refusal.
    if (open_one < 0) return 4;
    (void)::send(held[open_one], request.data(), request.size(), MSG_NOSIGNAL);
    char answer[12];
    const ssize_t n = ::recv(held[open_one], answer, sizeof answer, MSG_WAITALL);
    if (n > 0) (void)::write(out, answer, static_cast<std::size_t>(n));
    (void)::read(proceed[0], &c, 1);
    return 0;
  });
  own.join();
  for (int fd : {ready[0], ready[1], proceed[0], proceed[1]}) ::close(fd);
  ASSERT_TRUE(got);
  ASSERT_GE(got->size(), 16u);
  const std::string states = got->substr(0, 16);
  EXPECT_EQ(std::count(states.begin(), states.end(), 'o'), 8) << states;
  EXPECT_EQ(std::count(states.begin(), states.end(), 'c'), 8) << states;
  EXPECT_EQ(got->substr(16), "HTTP/1.1 403");
}

TEST_F(ServerTest, JsonBodiesAreRefusedWithTheirExactTexts) {
  struct Case {
    const char* content_type;
    std::string body;
    unsigned status;
    std::string text;
  } cases[] = {
      {"application/json", "{\"text\":\"hi\",\"extra\":{\"a\":[1]}}", 200,
       "{\"text\":\"hi\",\"counts\":[],\"loud\":false}"},
      {"application/vnd.api+json; charset=utf-8", "{\"text\":\"hi\"}", 200,
       "{\"text\":\"hi\",\"counts\":[],\"loud\":false}"},
      {"text/plain", "{\"text\":\"hi\"}", 415, "Expected request with `Content-Type: application/json`"},
      {nullptr, "", 415, "Expected request with `Content-Type: application/json`"},
      {"application/json", "", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {"application/json", "{\"text\":\"hi\"", 400,
       "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 12"},
      {"application/json", "{\"text\":\"hi\"} {}", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 15"},
      {"application/json", "{\"text\":5, ", 400,
       "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 11"},
      {"application/json", "{\"text\":\"a\xff\"}", 400,
       "Failed to parse the request body as JSON: invalid unicode code point at line 1 column 12"},
      {"application/json", "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `text` at line 1 column 2"},
      {"application/json", "{\"text\":null}", 422,
       "Failed to deserialize the JSON body into the target type: text: invalid type: null, expected a string at line "
       "1 column 12"},
      {"application/json", "{\"text\":\"a\",\"loud\":null}", 422,
       "Failed to deserialize the JSON body into the target type: loud: invalid type: null, expected a boolean at line "
       "1 column 23"},
      {"application/json", "{\"text\":\"a\",\"counts\":[1,-2]}", 422,
       "Failed to deserialize the JSON body into the target type: counts[1]: invalid value: integer `-2`, expected u32 "
       "at line 1 column 26"},
      {"application/json", "{\"text\":\"a\",\"text\":\"b\"}", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `text` at line 1 column 18"},
      {"application/json", "\"hello\"", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: string \"hello\", expected struct "
       "EchoBody at line 1 column 7"},
  };
  for (const auto& c : cases) {
    ClientRequest req = R("POST", "/echo", {}, c.body);
    if (c.content_type) req.headers.emplace_back("Content-Type", c.content_type);
    ClientReply r = send(req);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text) << c.body;
    if (c.status != 200) {
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }
  ClientReply nested = post_json("/days", "{\"days\":[{\"date\":\"x\"},{\"date\":5}]}");
  EXPECT_EQ(nested.status, 422);
  EXPECT_EQ(nested.body,
            "Failed to deserialize the JSON body into the target type: days[1].date: invalid type: integer `5`, "
            "expected a string at line 1 column 31");
  ClientReply missing = post_json("/days", "{\"days\":[{}]}");
  EXPECT_EQ(
      missing.body,
      "Failed to deserialize the JSON body into the target type: days[0]: missing field `date` at line 1 column 11");

  // Nesting past 127 levels is a syntax failure wherever the reader stops.
  for (std::string deep : {std::string(200, '[') + std::string(200, ']'),
                           "{\"text\":\"a\",\"counts\":" + std::string(200, '[') + std::string(200, ']') + "}"}) {
    ClientReply too_deep = post_json("/echo", deep);
    EXPECT_EQ(too_deep.status, 400);
    std::size_t column = deep[0] == '[' ? 128 : 148;  // the object is one level
    EXPECT_EQ(too_deep.body, "Failed to parse the request body as JSON: recursion limit exceeded at line 1 column " +
                                 std::to_string(column));
  }
}

TEST_F(ServerTest, OptionalBodiesAndQueryStrings) {
  EXPECT_EQ(send(R("POST", "/optional")).body, "no body");
  EXPECT_EQ(send(R("POST", "/optional", {{"Content-Type", "text/plain"}}, std::string("{\"text\":\"a\"}"))).body,
            "no body");
  EXPECT_EQ(post_json("/optional", "{oops").body, "no body");
  EXPECT_EQ(post_json("/optional", "{\"text\":\"yes\"}").body, "yes");

  ClientReply q = send(R("GET", "/query?name=a%20b+c&period=2024"));
  EXPECT_EQ(q.status, 200);
  EXPECT_EQ(q.body, "{\"name\":\"a b c\",\"period\":\"2024\"}");
  ClientReply bad = send(R("GET", "/query?period=2024"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Failed to deserialize query string: missing field `name`");
}

TEST_F(ServerTest, BodyLimitsAndLargeBodiesGoToAPrivateFile) {
  std::string big(3 * 1024 * 1024, 'x');
  ClientReply r = send(R("POST", "/upload", {}, big));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, std::to_string(big.size()));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(std::filesystem::path(last_upload_).parent_path(), platform::user_temp_folder_path());
    EXPECT_TRUE(upload_file_existed_);
    // Held open while the request runs: the start-up sweep leaves it alone.
    EXPECT_TRUE(upload_file_held_);
    EXPECT_EQ(upload_file_size_, big.size());
    EXPECT_FALSE(std::filesystem::exists(last_upload_));  // gone with the request
  }
  EXPECT_EQ(send(R("POST", "/upload", {}, std::string(1000, 'y'))).body, "1000");
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(last_upload_, "memory");
  }

  // Exactly the limit is read; one byte more is refused.
  EXPECT_EQ(send(R("POST", "/upload", {}, std::string(8 * 1024 * 1024, 'z'))).status, 200);
  int over = connect_raw();
  send_raw(over, "POST /upload HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " +
                     std::to_string(8 * 1024 * 1024 + 1) + "\r\n\r\n" + std::string(1024 * 1024, 'z'));
  std::string refused = read_raw(over, 5s, "exceeded");
  ::close(over);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 413")) << refused.substr(0, 100);
  EXPECT_TRUE(refused.ends_with("\r\n\r\nFailed to buffer the request body: length limit exceeded")) << refused;

  std::string json = "{\"text\":\"" + std::string(kDefaultBodyLimit, 'a') + "\"}";
  ClientReply over_json = post_json("/echo", json);
  EXPECT_EQ(over_json.status, 413);
  EXPECT_EQ(over_json.body, "Failed to buffer the request body: length limit exceeded");

  // A chunked body has no declared length: it is cut off while it is read.
  int fd = connect_raw();
  send_raw(fd, "POST /upload HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::string chunk = "100000\r\n" + std::string(0x100000, 'c') + "\r\n";
  for (int i = 0; i < 9; ++i) send_raw(fd, chunk);
  std::string answer = read_raw(fd, 5s, "length limit exceeded");
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
}

TEST_F(ServerTest, HostileRequestsGetTheirErrorAndTheServerGoesOn) {
  // A declared 2 GB body with a short one: refused on the declared length.
  int fd = connect_raw();
  send_raw(fd, "POST /upload HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 2147483648\r\n\r\nshort");
  std::string answer = read_raw(fd, 5s, "exceeded");
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;

  // A slow client that never finishes its headers is dropped after the read
  // time-out; others are served meanwhile.
  int slow = connect_raw();
  send_raw(slow, "GET /status HTTP/1.1\r\nHost: ");
  EXPECT_EQ(send(R("GET", "/status")).status, 200);
  std::string nothing = read_raw(slow, 4s);
  EXPECT_EQ(nothing, "");
  ::close(slow);

  // A declared body within the limit that never arrives: dropped the same way.
  int stalled = connect_raw();
  send_raw(stalled, "POST /upload HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 4000000\r\n\r\npartial");
  EXPECT_EQ(read_raw(stalled, 4s), "");
  ::close(stalled);

  // Bytes that are not HTTP.
  int junk = connect_raw();
  send_raw(junk, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n");
  std::string junk_answer = read_raw(junk, 3s);
  ::close(junk);
  EXPECT_TRUE(junk_answer.empty() || junk_answer.starts_with("HTTP/1.1 400")) << junk_answer;

  // 100 MB of brackets: refused on its length, without reading it.
  int deep = connect_raw();
  std::thread sender([&] {
    send_raw(deep, "POST /echo HTTP/1.1\r\nHost: " + host() +
                       "\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n");
    std::string brackets(1024 * 1024, '[');
    for (int i = 0; i < 100; ++i) send_raw(deep, brackets);
  });
  std::string deep_answer = read_raw(deep, 5s, "exceeded");
  ::shutdown(deep, SHUT_RDWR);
  sender.join();
  ::close(deep);
  EXPECT_TRUE(deep_answer.starts_with("HTTP/1.1 413")) << deep_answer.substr(0, 100);

  // A chunk header that never ends (8 MB of extension): refused once the
  // connection's read buffer is full, not kept growing with every byte.
  int endless = connect_raw();
  std::thread extension([&] {
    send_raw(endless, "POST /echo HTTP/1.1\r\nHost: " + host() +
                          "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5;x=");
    const std::string filler(1024 * 1024, 'a');
    for (int i = 0; i < 8; ++i) send_raw(endless, filler);
  });
  std::string endless_answer = read_raw(endless, 5s, "\r\n\r\n");
  ::shutdown(endless, SHUT_RDWR);
  extension.join();
  ::close(endless);
  EXPECT_TRUE(endless_answer.starts_with("HTTP/1.1 400")) << endless_answer.substr(0, 200);

  EXPECT_EQ(send(R("GET", "/status")).status, 200);
  EXPECT_EQ(in_flight_after_replies(), 0);
}

TEST_F(ServerTest, AKeepAliveConnectionStaysWhileUsedAndClosesOnceIdleForTheReadTimeOut) {
  // Requests closer together than the 1.5 s time-out, for longer than it in
  // all: the connection serves every one.
  int fd = connect_raw();
  const std::string request = "GET /status HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    send_raw(fd, request);
    const std::string answer = read_raw(fd, 5s, "\r\n\r\n");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << i << ": " << answer;
    std::this_thread::sleep_for(700ms);
  }
  EXPECT_GT(std::chrono::steady_clock::now() - began, 3s);
  // Then idle: closed by the server after the time-out, not held for good.
  const auto idle = std::chrono::steady_clock::now();
  EXPECT_EQ(read_raw(fd, 10s), "");
  EXPECT_LT(std::chrono::steady_clock::now() - idle, 8s);
  ::close(fd);
}

// A reply larger than the socket takes at once, to a client that reads it
// late, arrives whole and in order, and the request after it on the same
// connection is answered; so does a file sent in parts, whose head alone
// answers HEAD, with the file's length.
TEST_F(ServerTest, AReplyLargerThanTheSocketTakesArrivesWholeToALateReader) {
  for (const char* target : {"/large", "/large/file"}) {
    SCOPED_TRACE(target);
    int fd = connect_raw();
    send_raw(fd, std::string("GET ") + target + " HTTP/1.1\r\nHost: " + host() +
                     "\r\n\r\nGET /status HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    std::this_thread::sleep_for(300ms);
    const std::string_view last = "{\"running\":true}";
    const std::string got = read_until(
        fd, 20s, [&](const std::string& got) { return got.size() > large_body().size() && got.ends_with(last); });
    ::close(fd);
    ASSERT_TRUE(got.starts_with("HTTP/1.1 200")) << got.substr(0, 200);
    const std::size_t body_at = got.find("\r\n\r\n") + 4;
    ASSERT_GE(got.size(), body_at + large_body().size());
    EXPECT_TRUE(got.compare(body_at, large_body().size(), large_body()) == 0);
    EXPECT_NE(got.substr(0, body_at).find("Content-Length: " + std::to_string(large_body().size())), std::string::npos);
    const std::string rest = got.substr(body_at + large_body().size());
    EXPECT_TRUE(rest.starts_with("HTTP/1.1 200")) << rest.substr(0, 200);
    EXPECT_TRUE(rest.ends_with(last)) << rest;
  }

  int fd = connect_raw();
  send_raw(fd, "HEAD /large/file HTTP/1.1\r\nHost: " + host() + "\r\n\r\nGET /status HTTP/1.1\r\nHost: " + host() +
                   "\r\n\r\n");
  const std::string got =
      read_until(fd, 10s, [](const std::string& got) { return got.ends_with("{\"running\":true}"); });
  ::close(fd);
  const std::size_t head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << got;
  EXPECT_NE(got.substr(0, head_end).find("Content-Length: " + std::to_string(large_body().size())), std::string::npos);
  EXPECT_TRUE(got.substr(head_end + 4).starts_with("HTTP/1.1 200")) << got.substr(0, 300);
}

TEST_F(ServerTest, ABodyMadeAsItIsSentArrivesWholeInChunksOrWithItsLength) {
  // Longer than the buffer: chunked, the same bytes, and the connection goes on.
  int fd = connect_raw();
  send_raw(fd, "GET /made/large HTTP/1.1\r\nHost: " + host() + "\r\n\r\nGET /made/small HTTP/1.1\r\nHost: " + host() +
                   "\r\n\r\n");
  const std::string got = read_until(fd, 20s, [](const std::string& got) { return got.ends_with(R"({"a":1})"); });
  ::close(fd);
  const std::size_t body_at = got.find("\r\n\r\n") + 4;
  ASSERT_TRUE(got.starts_with("HTTP/1.1 200")) << got.substr(0, 200);
  EXPECT_NE(got.substr(0, body_at).find("Transfer-Encoding: chunked"), std::string::npos) << got.substr(0, body_at);
  const std::size_t next = got.find("HTTP/1.1 200", body_at);
  ASSERT_NE(next, std::string::npos);
  EXPECT_EQ(unchunked(std::string_view(got).substr(body_at, next - body_at)), large_body());
  // Shorter: sent whole with its length, as any reply.
  const std::string small = got.substr(next);
  EXPECT_NE(small.find("Content-Length: 7\r\n"), std::string::npos) << small;
  EXPECT_EQ(send(R("GET", "/made/large")).body, large_body());

  // HEAD: the length of the body, none of it.
  fd = connect_raw();
  send_raw(fd, "HEAD /made/large HTTP/1.1\r\nHost: " + host() + "\r\n\r\nGET /made/small HTTP/1.1\r\nHost: " + host() +
                   "\r\n\r\n");
  const std::string head = read_until(fd, 20s, [](const std::string& got) { return got.ends_with(R"({"a":1})"); });
  ::close(fd);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(large_body().size()) + "\r\n"), std::string::npos) << head;
  EXPECT_TRUE(head.substr(head.find("\r\n\r\n") + 4).starts_with("HTTP/1.1 200")) << head;
}

TEST_F(ServerTest, AMadeBodyThatFailsIsNeverTakenForAWholeOne) {
  // Nothing went out yet: the failure's reply in its place.
  const ClientReply early = send(R("GET", "/made/failing"));
  EXPECT_EQ(early.body, R"({"error":"gone","ok":false})");
  // Part of it went out: the connection ends without the last chunk.
  int fd = connect_raw();
  send_raw(fd, "GET /made/failing-late HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  const std::string got = read_until(fd, 20s, [](const std::string&) { return false; });
  ::close(fd);
  ASSERT_TRUE(got.starts_with("HTTP/1.1 200")) << got.substr(0, 200);
  EXPECT_EQ(unchunked(std::string_view(got).substr(got.find("\r\n\r\n") + 4)), std::nullopt);
  EXPECT_FALSE(loopback_request(port_, R("GET", "/made/failing-late"), 10s));
}

TEST_F(ServerTest, AClientThatStopsReadingHasItsMadeBodyCut) {
  int fd = connect_raw();
  send_raw(fd, "GET /made/endless HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  {
    // Nothing is read: the maker stops once the socket took nothing for
    // the stall time-out, and lets go of what it holds.
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(cv_.wait_for(lock, 30s, [&] { return endless_stopped_; }));
  }
  ::close(fd);
  EXPECT_EQ(send(R("GET", "/status")).status, 200u);
}

// A client that took the start of a made body and then stopped reading
// sees its connection end once the stall time-out passed: a close that
// waited for the bytes still queued to it would leave the connection up
// for as long as the kernel retries them.
TEST_F(ServerTest, AClientThatStopsReadingPartWayIsDisconnectedAfterTheStall) {
  int fd = connect_raw();
  const int small = 64 * 1024;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  send_raw(fd, "GET /made/endless HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  std::size_t taken = 0;
  while (taken < 64 * 1024) {
    const std::string got = read_raw(fd, 10s, "y");
    ASSERT_FALSE(got.empty());
    taken += got.size();
  }
  {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(cv_.wait_for(lock, 60s, [&] { return endless_stopped_; }));
  }
  const auto connected = [fd] {
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_ESTABLISHED;
  };
  // The maker stopped at the cut: the connection ends with it, not when
  // the kernel gives up on the bytes queued to this client.
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = !connected();
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended) << "still connected 10 s after the body's maker was stopped";
  ::close(fd);
  EXPECT_EQ(send(R("GET", "/status")).status, 200u);
}

TEST_F(ServerTest, EventStreamSendsMessagesInOrderAndPingsWhenIdle) {
  int fd = connect_raw();
  send_raw(fd, "GET /stream HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  auto stream = wait_for_stream(1);
  ASSERT_TRUE(stream);
  std::string head = read_raw(fd, 3s, "\r\n\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Cache-Control: no-cache\r\n"), std::string::npos) << head;

  std::string pinged = read_raw(fd, 3s, ": ping\n\n");
  EXPECT_NE(pinged.find(": ping\n\n"), std::string::npos);

  for (int i = 0; i < 50; ++i) stream->push("tick", "{\"event\":\"tick\",\"payload\":" + std::to_string(i) + "}");
  std::string body = read_raw(fd, 3s, "\"payload\":49}\n\n");
  std::string expected;
  for (int i = 0; i < 50; ++i)
    expected += sse_message("tick", "{\"event\":\"tick\",\"payload\":" + std::to_string(i) + "}");
  std::string got;  // strip chunk framing and pings
  for (std::size_t at = 0; (at = body.find("event: ", at)) != std::string::npos;) {
    std::size_t end = body.find("\n\n", at);
    got += body.substr(at, end + 2 - at);
    at = end;
  }
  EXPECT_EQ(got, expected);

  // The stream goes with the client.
  auto dropped = stream->dropped;
  stream.reset();
  {
    std::lock_guard lock(mutex_);
    streams_.clear();
  }
  ::close(fd);
  for (int i = 0; i < 100 && !dropped->load(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(dropped->load());
  EXPECT_EQ(in_flight_after_replies(), 0);
}

// A stream that its source ends while the client goes on sending: the
// watch of the socket must not read on the connection after it has gone
// (a sanitizer build reports the use after free this once was).
TEST_F(ServerTest, AStreamThatEndsWhileTheClientKeepsSendingEndsCleanly) {
  const std::string request = "GET /stream/ending HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  std::vector<std::thread> clients;
  std::atomic<int> ended{0};
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        int fd = connect_raw();
        send_raw(fd, request);
        // Bytes after the request, until the stream's end arrives.
        std::string got;
        const std::string junk(256, 'x');
        for (int j = 0; j < 2000 && got.find("0\r\n\r\n") == std::string::npos; ++j) {
          send_raw(fd, junk);
          char buf[4096];
          ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
          if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        if (got.find("event: done") != std::string::npos) ++ended;
        ::close(fd);
      }
    });
  }
  for (auto& t : clients) t.join();
  // The server's close over unread bytes resets some connections before
  // their client has read the end; the others saw it.
  EXPECT_GT(ended.load(), 0);
  EXPECT_EQ(send(R("GET", "/status")).status, 200);
  EXPECT_EQ(in_flight_after_replies(), 0);
}

// However many connections a caller opens, the server keeps to its limit:
// one more is closed at once, and once some end, new ones are served again.
TEST(ServerConnections, OneMoreThanTheLimitIsClosedAtOnce) {
  Router router;
  ASSERT_TRUE(router.add(Method::get, "/status", {[](Request&) { return Reply::json("{}"); }}));
  boost::asio::io_context io;
  ServerOptions options;
  options.max_connections = 4;
  auto server = Server::start(io, std::move(router), 0, options);
  ASSERT_TRUE(server) << server.error().display();
  const std::uint16_t port = (*server)->port();
  auto open_one = [port] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  // Whether the server closed `fd` within `limit` without a byte.
  auto closed_by_server = [](int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
  };
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(open_one());
  for (int fd : idle) EXPECT_FALSE(closed_by_server(fd, 100ms));
  const int over = open_one();
  EXPECT_TRUE(closed_by_server(over, 3s));
  ::close(over);

  ::close(idle.back());
  idle.pop_back();
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    auto reply = loopback_request(port, {.target = "/status"}, 2s);
    served = reply && reply->status == 200;
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
  for (int fd : idle) ::close(fd);
}

// Blocking handlers that wait for long work (a whole transcription) hold
// their threads: a few of them at once still leave the other blocking
// routes answering.
TEST(ServerBlockingPool, AFewLongWaitsDoNotHoldUpTheOtherBlockingRoutes) {
  constexpr int kLong = 8;
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  auto waiting = std::make_shared<std::atomic<int>>(0);
  Router router;
  Endpoint long_wait{[opened, waiting](Request&) {
                       ++*waiting;
                       opened.wait_for(10s);
                       return Reply::text("long", 200);
                     },
                     BodyUse::none, kDefaultBodyLimit, true};
  Endpoint quick{[](Request&) { return Reply::text("quick", 200); }, BodyUse::none, kDefaultBodyLimit, true};
  ASSERT_TRUE(router.add(Method::get, "/long", std::move(long_wait)));
  ASSERT_TRUE(router.add(Method::get, "/quick", std::move(quick)));
  boost::asio::io_context io;
  auto server = Server::start(io, std::move(router), 0);
  ASSERT_TRUE(server) << server.error().display();
  const std::uint16_t port = (*server)->port();
  std::vector<std::thread> clients;
  for (int i = 0; i < kLong; ++i)
    clients.emplace_back([port] { (void)loopback_request(port, {.target = "/long"}, 15s); });
  for (int i = 0; i < 200 && waiting->load() < kLong; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(waiting->load(), kLong);
  auto answered = loopback_request(port, {.target = "/quick"}, 2s);
  EXPECT_TRUE(answered && answered->status == 200) << (answered ? answered->body : answered.error().display());
  gate->set_value();
  for (auto& t : clients) t.join();
}

TEST(ServerStart, ABusyPortFailsAndPortZeroBinds) {
  boost::asio::io_context io;
  auto first = Server::start(io, Router{}, 0);
  ASSERT_TRUE(first);
  auto second = Server::start(io, Router{}, (*first)->port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "Address already in use");
}

// The owner destroys what handlers use right after the server: the server's
// end waits for a handler still running, on the connection loops and on the
// blocking pool alike, and no handler starts after it.
TEST(ServerStop, TheEndWaitsForARunningHandler) {
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking handler" : "handler on the connection loop");
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Router router;
    Endpoint slow{[started, finished](Request&) {
                    started->store(true);
                    std::this_thread::sleep_for(300ms);
                    finished->store(true);
                    return Reply::text("done", 200);
                  },
                  BodyUse::none, kDefaultBodyLimit, blocking};
    ASSERT_TRUE(router.add(Method::get, "/slow", std::move(slow)));
    boost::asio::io_context io;
    auto server = Server::start(io, std::move(router), 0);
    ASSERT_TRUE(server) << server.error().display();
    const std::uint16_t port = (*server)->port();
    std::thread client([port] { (void)loopback_request(port, {.target = "/slow"}, 5s); });
    for (int i = 0; i < 250 && !started->load(); ++i) std::this_thread::sleep_for(4ms);
    ASSERT_TRUE(started->load());
    server->reset();
    EXPECT_TRUE(finished->load());
    client.join();
  }
}

TEST(RequestLabel, DropsTheQuery) {
  EXPECT_EQ(request_label("GET", "/status?x=1"), "GET /status");
  EXPECT_EQ(request_label("GET", ""), "GET ");
}

}  // namespace
}  // namespace qm::http
