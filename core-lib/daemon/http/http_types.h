// The request and reply values every handler of the local HTTP API sees. They
// carry no type of the HTTP library: the server module turns the wire form
// into these and back, so handlers stay plain functions that tests can call
// without a socket.
//
//   Reply handle_thing(const Request& request) {
//     auto body = read_json_body<ThingBody>(request);   // body_reader.h
//     if (!body) return std::move(body.error());       // 415/413/400/422, texts fixed
//     return Reply::json(codec::to_json_text(result));
//   }
//
// A reply is a whole body, a body written as it is made (BodyWriter), a file
// or an event stream (sse.h), or one still to come (PendingReply); the server
// writes HEAD answers without the body but with the GET reply's headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace qm::http {

enum class Method { get, head, post, put, del, other };

// "GET", "HEAD", "POST", "PUT", "DELETE"; "OTHER" for the rest.
std::string_view method_name(Method method);

// A request body the server kept in a private temporary file because it was
// larger than the default limit; the file goes with the last reference. It
// stays open for as long as it lives, which tells the start-up sweep of crash
// leftovers that a running process still owns it.
class BodyFile {
 public:
  BodyFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

struct Request {
  Method method = Method::get;
  std::string method_text;  // as sent, for the request label
  std::string path;         // the target without the query, as sent
  std::string query;        // after the first "?", without it; empty when none
  // Header names in lower case; a repeated header keeps every value in order.
  std::vector<std::pair<std::string, std::string>> headers;
  // Path parameters of the matched route (":id" -> "abc").
  std::map<std::string, std::string, std::less<>> params;
  // The body: in memory up to the default limit, else in a file.
  std::string body;
  std::shared_ptr<BodyFile> body_file;
  std::uint64_t body_size = 0;
  // The body could not be read whole (over the route's limit or broken off);
  // the text is the cause ("length limit exceeded"). Only routes that read a
  // body see this: the body reader refuses it with 413 or 400.
  std::optional<std::string> body_failure;
  bool body_over_limit = false;
  // The round whose own socket carried the request (its session name);
  // none on the TCP port, which serves the person's programs.
  std::optional<std::string> round;

  // The first value of a header (name in lower case), or none.
  std::optional<std::string_view> header(std::string_view lower_name) const;
  std::string_view param(std::string_view name) const;
  // Whether its If-None-Match names the entity tag `tag` (or is "*"), a
  // weak tag taken as the tag itself.
  bool names_tag(std::string_view tag) const;
};

class EventStream;  // sse.h
struct Reply;

// Where a reply's body is written as it is made (a long list written as its
// rows are read). What is written is held in a small buffer and sent as it
// fills: a body that ends before the buffer first fills goes out whole, with
// its Content-Length, as any other reply; a longer one goes out in chunks.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  // Adds bytes to the body. False once the reply is cut (the client went
  // away, or took nothing for the server's stall time-out): the maker stops
  // and lets go of what it holds.
  virtual bool write(std::string_view bytes) = 0;
  // True once some of the body has gone out; before that, discard() drops
  // what was written so the maker can write another body in its place.
  virtual bool committed() const = 0;
  virtual void discard() = 0;
};

// Makes a body into the writer; runs on the blocking pool. None when the
// body is whole; a reply when making it failed, which is sent in its place
// when nothing went out yet, and otherwise the connection is cut before the
// body's end (a chunked reply without its last chunk), so the client never
// takes a shortened body for a whole one.
using BodyMaker = std::function<std::optional<Reply>(BodyWriter&)>;

class PendingReply;

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length
  std::string body;
  // An open-ended event stream in place of `body` (sse.h).
  std::shared_ptr<EventStream> stream;
  // A file sent in parts in place of `body`, for replies too large to hold
  // in memory (a photo's or a film's original).
  std::shared_ptr<platform::OpenRegularFile> file;
  // A body made while it is sent, in place of `body` (BodyWriter above).
  BodyMaker body_maker;
  // The reply is still to come (a long poll): the server waits for it,
  // holding no thread, and sends the reply it gives in place of this one.
  std::shared_ptr<PendingReply> pending;

  static Reply json(std::string text, unsigned status = 200);
  static Reply text(std::string text, unsigned status);
  static Reply empty(unsigned status);
  Reply& with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// A reply that waits for something to happen, up to a deadline: a long poll.
// The server waits on the connection's own event loop, holding no thread of
// its blocking pool, and asks poll() again each time it is woken and once the
// deadline has come. When the client goes away first the pending reply is
// dropped unanswered, and with it whatever it waits on. poll() and on_ready()
// run on that event loop: they must not block.
class PendingReply {
 public:
  virtual ~PendingReply() = default;
  // The reply once it is due; none to wait on. Once the deadline has passed
  // it must give one.
  virtual std::optional<Reply> poll() = 0;
  // Calls `wake` once, from any thread, when poll may have the reply; at once
  // when it already may. A later call replaces an earlier wake; an empty one
  // stops the waking.
  virtual void on_ready(std::function<void()> wake) = 0;
  virtual std::chrono::steady_clock::time_point deadline() const = 0;
};

}  // namespace qm::http
