// The little HTTP/1.1 the engine speaks: one request per connection, read
// from a socket with its body framed by Content-Length or chunked transfer
// coding, and answers written whole or as a chunked stream.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::vudu {

struct Request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case

  std::optional<std::string_view> header(std::string_view name) const;
};

// Reads one connection's request head and then its body, piece by piece.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // The request line and headers (at most 64 KiB).
  Result<Request> read_head();
  // Up to `max` body bytes; 0 at the end of the body. Fails on a broken
  // chunk or a connection that ends early.
  Result<std::size_t> read_body(char* out, std::size_t max);
  // The whole body, refused when it passes `limit` bytes.
  Result<std::string> read_body_text(std::size_t limit);

  // A complete answer with a body; the connection is closed after it.
  bool respond(int status, std::string_view content_type, std::string_view body);
  // Starts a chunked answer; chunk() sends one chunk at once; finish()
  // sends the last chunk.
  bool begin_stream(std::string_view content_type);
  bool chunk(std::string_view data);
  bool finish();

 private:
  Result<std::size_t> fill();
  bool send_all(std::string_view data);

  int fd_;
  std::string buffer_;  // bytes read but not yet handed out
  std::size_t pos_ = 0;
  bool chunked_ = false;
  std::optional<std::size_t> remaining_;  // bytes left of the body or of the current chunk
  bool body_done_ = false;
};

}  // namespace qm::vudu
