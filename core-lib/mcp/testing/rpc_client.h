// A scripted JSON-RPC client for tests of the tool server: writes lines to
// one descriptor, reads answer lines from another with a generous deadline.
//
//   RpcClient c(to_server_fd, from_server_fd);
//   c.handshake();                               // initialize + initialized
//   c.send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
//   json::Value answer = c.next();               // null when nothing came in time
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "codec/json_reader.h"
#include "codec/json_value.h"

namespace qm::mcp::testing {

class RpcClient {
 public:
  RpcClient(int out_fd, int in_fd) : out_(out_fd), in_(in_fd) {}

  bool send(std::string_view line) {
    std::string text(line);
    text += '\n';
    return write_all(text);
  }
  bool write_all(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(out_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next line, or none when the stream ended or nothing came in time.
  std::optional<std::string> line(std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const std::size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) {
        ended_ = true;
        return std::nullopt;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The next answer parsed; null when none came.
  json::Value next(std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    auto l = line(wait);
    if (!l) return {};
    auto v = json::parse(*l);
    return v ? std::move(*v) : json::Value(std::string("unparsable: ") + *l);
  }

  // True when the server's side ended (its output closed) with nothing more.
  bool ended(std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    if (ended_) return buffer_.empty();
    auto l = line(wait);
    return !l && ended_;
  }

  json::Value initialize(std::string_view version = "2025-03-26") {
    send(std::string(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")") +
         std::string(version) + R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
    return next();
  }
  json::Value handshake(std::string_view version = "2025-03-26") {
    json::Value answer = initialize(version);
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return answer;
  }

 private:
  int out_;
  int in_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace qm::mcp::testing
