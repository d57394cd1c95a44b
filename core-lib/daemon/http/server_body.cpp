// Reading a request's body within its limit: in memory up to the default
// limit, in a private temporary file beyond; and dropping a body nobody reads.
#include <unistd.h>

#include <vector>

#include "core-lib/daemon/http/server_wire.h"

namespace qm::http::wire {

// Reads the next piece of the body into `chunk`, each piece within `timeout`
// (a client that trickles its body is cut off); the bytes read come back.
awaitable<std::size_t> read_body_chunk(Stream& stream, beast::flat_buffer& buffer, Parser& parser,
                                       std::vector<char>& chunk, std::chrono::milliseconds timeout, error_code& ec) {
  parser.get().body().data = chunk.data();
  parser.get().body().size = chunk.size();
  stream.expires_after(timeout);
  co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec == bhttp::error::need_buffer) ec = {};
  co_return chunk.size() - parser.get().body().size;
}

// Reads the rest of the body into `request` within `limit`, keeping it in
// memory up to the default limit and in a temporary file beyond.
awaitable<BodyOutcome> read_body(Stream& stream, beast::flat_buffer& buffer, Parser& parser, Request& request,
                                 std::uint64_t limit, std::chrono::milliseconds timeout) {
  BodyOutcome out;
  if (auto declared = parser.content_length(); declared && *declared > limit) {
    request.body_over_limit = true;
    request.body_failure = std::string(kLengthLimitExceeded);
    co_return out;
  }
  std::vector<char> chunk(kChunk);
  int fd = -1;  // the body file's, once the body has gone over to it
  std::uint64_t total = 0;
  while (!parser.is_done()) {
    error_code ec;
    const std::size_t got = co_await read_body_chunk(stream, buffer, parser, chunk, timeout, ec);
    if (ec) {
      out.connection_lost = ec == beast::error::timeout || ec == asio::error::eof ||
                            ec == asio::error::connection_reset || ec == bhttp::error::partial_message;
      request.body_failure = ec.message();
      co_return out;
    }
    total += got;
    if (total > limit) {
      request.body.clear();
      request.body_file.reset();
      request.body_over_limit = true;
      request.body_failure = std::string(kLengthLimitExceeded);
      co_return out;
    }
    if (fd < 0 && request.body.size() + got > kDefaultBodyLimit) {
      auto file = open_body_file();
      if (!file) {
        request.body_failure = file.error().display();
        co_return out;
      }
      request.body_file = *file;
      fd = request.body_file->fd();
      if (!write_all(fd, request.body.data(), request.body.size())) {
        request.body_failure = "could not write the request body to its temporary file";
        co_return out;
      }
      request.body.clear();
      request.body.shrink_to_fit();
    }
    if (fd >= 0) {
      if (!write_all(fd, chunk.data(), got)) {
        request.body_failure = "could not write the request body to its temporary file";
        co_return out;
      }
    } else {
      request.body.append(chunk.data(), got);
    }
  }
  request.body_size = total;
  out.complete = true;
  co_return out;
}

// Reads and drops a body nobody reads; false when it is too large or broken.
awaitable<bool> drain_body(Stream& stream, beast::flat_buffer& buffer, Parser& parser,
                           std::chrono::milliseconds timeout) {
  if (auto declared = parser.content_length(); declared && *declared > kDrainLimit) co_return false;
  std::vector<char> chunk(kChunk);
  std::uint64_t total = 0;
  while (!parser.is_done()) {
    error_code ec;
    const std::size_t got = co_await read_body_chunk(stream, buffer, parser, chunk, timeout, ec);
    if (ec) co_return false;
    total += got;
    if (total > kDrainLimit) co_return false;
  }
  co_return true;
}

}  // namespace qm::http::wire
