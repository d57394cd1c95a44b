// Test support: a small HTTP/1.1 server on 127.0.0.1 and an ephemeral port,
// answering each request with a scripted reply: whole replies, replies that
// pause, stop early, drop the connection, or stream a file (Range tests,
// stalls, drops, redirects). Plain sockets; one thread per connection.
//
//   qm::testing::HttpTestServer server([](const qm::testing::TestRequest& r) {
//     if (r.target == "/old") return Reply::make(302, {{"Location", "/new"}}, "");
//     return Reply::make(200, {}, "hello");
//   });
//   client.send(HttpRequest::get(server.url("/old")));
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loopback_listener.h"

namespace qm::testing {

struct TestRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Reply {
  struct Step {
    enum class Kind { bytes, pause, file, close, reset } kind = Kind::bytes;
    std::string data;
    std::chrono::milliseconds wait{0};
    std::filesystem::path file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    static Step of(Kind k) {
      Step s;
      s.kind = k;
      return s;
    }
  };
  std::vector<Step> steps;

  // A reply head with the status line and the headers as given (nothing added).
  static Reply head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
    text += "\r\n";
    Reply r;
    r.bytes(std::move(text));
    return r;
  }
  // A whole reply: the headers given, Content-Length, then the body.
  static Reply make(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body) {
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    return head(status, headers).bytes(std::move(body));
  }
  Reply& bytes(std::string data) {
    steps.push_back(Step::of(Step::Kind::bytes));
    steps.back().data = std::move(data);
    return *this;
  }
  Reply& pause(std::chrono::milliseconds wait) {
    steps.push_back(Step::of(Step::Kind::pause));
    steps.back().wait = wait;
    return *this;
  }
  Reply& file(std::filesystem::path path, std::uint64_t offset, std::uint64_t length) {
    Step s = Step::of(Step::Kind::file);
    s.file = std::move(path);
    s.offset = offset;
    s.length = length;
    steps.push_back(std::move(s));
    return *this;
  }
  // Ends the connection after what came before.
  Reply& close() {
    steps.push_back(Step::of(Step::Kind::close));
    return *this;
  }
  // Aborts the connection (the peer sees a reset).
  Reply& reset() {
    steps.push_back(Step::of(Step::Kind::reset));
    return *this;
  }

  static std::string reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 206:
        return "Partial Content";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 307:
        return "Temporary Redirect";
      case 404:
        return "Not Found";
      case 416:
        return "Range Not Satisfiable";
      case 500:
        return "Internal Server Error";
      case 503:
        return "Service Unavailable";
      default:
        return "Status";
    }
  }
};

class HttpTestServer {
 public:
  using Handler = std::function<Reply(const TestRequest&)>;

  explicit HttpTestServer(Handler handler) : handler_(std::move(handler)), listener_(listen_or_abort()) {
    port_ = listener_.port();
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~HttpTestServer() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    listener_.shut_down();
    acceptor_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard guard(mutex_);
      threads.swap(workers_);
    }
    for (std::thread& t : threads) t.join();
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }
  // Every request received so far, in order.
  std::vector<TestRequest> requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
  }
  int connections() const { return connections_.load(); }

 private:
  void accept_loop() {
    for (;;) {
      int fd = listener_.accept();
      if (fd < 0) {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++connections_;
      std::lock_guard guard(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  bool read_request(int fd, std::string& buffer, TestRequest& out) {
    size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      char chunk[16384];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    std::string head = buffer.substr(0, head_end);
    buffer.erase(0, head_end + 4);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    size_t sp1 = first.find(' ');
    size_t sp2 = first.find(' ', sp1 + 1);
    out.method = first.substr(0, sp1);
    out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t v = line.find_first_not_of(' ', colon + 1);
        out.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      pos = e + 2;
    }
    size_t length = out.headers.count("content-length") ? std::stoul(out.headers["content-length"]) : 0;
    while (buffer.size() < length) {
      char chunk[16384];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    out.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
  }

  bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool send_file(int fd, const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    off_t off = static_cast<off_t>(offset);
    bool ok = true;
    while (length > 0) {
      ssize_t n = ::sendfile(fd, in, &off, std::min<std::uint64_t>(length, 1 << 30));
      if (n <= 0) {
        ok = false;
        break;
      }
      length -= static_cast<std::uint64_t>(n);
    }
    ::close(in);
    return ok;
  }

  void serve(int fd) {
    std::string buffer;
    bool open = true;
    while (open) {
      TestRequest request;
      if (!read_request(fd, buffer, request)) break;
      {
        std::lock_guard guard(mutex_);
        requests_.push_back(request);
      }
      Reply reply = handler_(request);
      for (const Reply::Step& s : reply.steps) {
        if (s.kind == Reply::Step::Kind::bytes)
          open = send_all(fd, s.data.data(), s.data.size());
        else if (s.kind == Reply::Step::Kind::file)
          open = send_file(fd, s.file, s.offset, s.length);
        else if (s.kind == Reply::Step::Kind::close)
          open = false;
        else if (s.kind == Reply::Step::Kind::reset) {
          linger l{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
          open = false;
        } else {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, s.wait, [&] { return stopping_; });
          if (stopping_) open = false;
        }
        if (!open) break;
      }
    }
    std::lock_guard guard(mutex_);
    std::erase(open_, fd);
    ::close(fd);
  }

  static platform::LoopbackListener listen_or_abort() {
    auto listener = platform::listen_loopback({.backlog = 64, .reuse_address = true});
    if (!listener) std::abort();
    return std::move(*listener);
  }

  Handler handler_;
  platform::LoopbackListener listener_;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::vector<TestRequest> requests_;
  std::atomic<int> connections_{0};
};

}  // namespace qm::testing
