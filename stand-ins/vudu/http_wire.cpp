#include "stand-ins/vudu/http_wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/core.h>

namespace qm::vudu {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

Result<std::size_t> Connection::fill() {
  if (pos_ > 0 && pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fmt::format("read failed: {}", std::strerror(errno)));
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
}

Result<Request> Connection::read_head() {
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n", pos_)) == std::string::npos) {
    if (buffer_.size() - pos_ > kMaxHead) return fail("request head too large");
    auto n = fill();
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return fail("connection closed before the request head");
  }
  std::string_view head(buffer_.data() + pos_, end - pos_);
  pos_ = end + 4;

  Request req;
  const std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return fail("bad request line");
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const std::size_t e = rest.find("\r\n");
    std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    const std::size_t colon = h.find(':');
    if (colon == std::string_view::npos) return fail("bad header line");
    req.headers[lower(trim(h.substr(0, colon)))] = std::string(trim(h.substr(colon + 1)));
  }

  if (auto te = req.header("transfer-encoding"); te && lower(*te).find("chunked") != std::string::npos) {
    chunked_ = true;
  } else if (auto cl = req.header("content-length")) {
    std::size_t length = 0;
    auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
    if (ec != std::errc() || p != cl->data() + cl->size()) return fail("bad Content-Length");
    remaining_ = length;
  } else {
    remaining_ = 0;
  }
  if (auto expect = req.header("expect"); expect && lower(*expect) == "100-continue")
    send_all("HTTP/1.1 100 Continue\r\n\r\n");
  return req;
}

Result<std::size_t> Connection::read_body(char* out, std::size_t max) {
  if (body_done_) return 0;
  if (chunked_ && (!remaining_ || *remaining_ == 0)) {
    // The line ending the previous chunk's data, then the next size line.
    for (;;) {
      std::size_t e = buffer_.find("\r\n", pos_);
      if (e == std::string::npos) {
        if (buffer_.size() - pos_ > 1024) return fail("bad chunk size line");
        auto n = fill();
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return fail("connection closed inside the body");
        continue;
      }
      std::string_view size_line(buffer_.data() + pos_, e - pos_);
      pos_ = e + 2;
      if (size_line.empty() && remaining_) {  // the CR LF after a chunk's data
        remaining_.reset();
        continue;
      }
      std::size_t size = 0;
      auto [p, ec] = std::from_chars(size_line.data(), size_line.data() + size_line.size(), size, 16);
      if (ec != std::errc() || (p != size_line.data() + size_line.size() && *p != ';')) return fail("bad chunk size");
      if (size == 0) {
        body_done_ = true;  // trailers, if any, are not read: the connection closes after the answer
        return 0;
      }
      remaining_ = size;
      break;
    }
  }
  if (!remaining_ || *remaining_ == 0) {
    body_done_ = true;
    return 0;
  }
  if (pos_ == buffer_.size()) {
    auto n = fill();
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return fail("connection closed inside the body");
  }
  const std::size_t n = std::min({max, *remaining_, buffer_.size() - pos_});
  std::memcpy(out, buffer_.data() + pos_, n);
  pos_ += n;
  *remaining_ -= n;
  return n;
}

Result<std::string> Connection::read_body_text(std::size_t limit) {
  std::string body;
  char chunk[16 * 1024];
  for (;;) {
    auto n = read_body(chunk, sizeof chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return body;
    if (body.size() + *n > limit) return fail("body too large");
    body.append(chunk, *n);
  }
}

bool Connection::send_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Connection::respond(int status, std::string_view content_type, std::string_view body) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                                status, reason(status), content_type, body.size());
  out += body;
  return send_all(out);
}

bool Connection::begin_stream(std::string_view content_type) {
  return send_all(fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: {}\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n", content_type));
}

bool Connection::chunk(std::string_view data) {
  if (data.empty()) return true;
  return send_all(fmt::format("{:x}\r\n", data.size())) && send_all(data) && send_all("\r\n");
}

bool Connection::finish() { return send_all("0\r\n\r\n"); }

}  // namespace qm::vudu
