// The one HTTP client (libcurl underneath, never seen by callers): requests to
// the local sidecars on 127.0.0.1 and to hosted services, with JSON bodies,
// streamed multipart bodies, byte ranges and a reply body read piece by piece.
//
//   qm::base::HttpClient client({.connect_timeout = std::chrono::seconds(30)});
//   auto reply = client.send(qm::base::HttpRequest::json("POST", url, body_text));
//   if (!reply) return qm::fail(reply.error());          // "error sending request for url (...): connection refused"
//   if (auto bad = reply->error_for_status(); !bad) ...   // "HTTP status client error (404 Not Found) for url (...)"
//   while (true) {
//     auto piece = reply->next_piece(std::chrono::seconds(60));
//     if (!piece) ...                                     // "error decoding response body: connection reset"
//     if (piece->kind != qm::base::BodyPiece::Kind::data) break;   // end, or the wait passed
//     consume(piece->data);                               // valid until the next call
//   }
//
// Rules a caller must know:
// - Failure texts use fixed words that retry and circuit-breaker code searches
//   for: before the reply head "error sending request for url (<url>)", while
//   reading the body "error decoding response body", each with a cause such as
//   "connection refused", "connection reset", "connection closed before
//   message completed", "broken pipe", "unexpected eof", "operation timed out".
// - Redirects are followed (http and https only, at most 10); a reply's status
//   is never an error by itself: call error_for_status.
// - Loopback addresses never go through a proxy; "Expect: 100-continue" is
//   never sent. Bodies are not decompressed (no Accept-Encoding is sent).
// - A client may be shared between threads; one reply is read by one thread
//   (another may only wake its wait).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::base {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Reply headers in arrival order; names compare without case.
class HttpHeaders {
 public:
  void add(std::string name, std::string value) { items_.push_back({std::move(name), std::move(value)}); }
  void clear() { items_.clear(); }
  // The first value of the header, none when absent.
  std::optional<std::string_view> get(std::string_view name) const;
  const std::vector<HttpHeader>& items() const { return items_; }

 private:
  std::vector<HttpHeader> items_;
};

// One part of a multipart/form-data body; a file part is streamed from disk.
struct MultipartPart {
  std::string name;
  std::string data;                           // the value, when no file
  std::optional<std::filesystem::path> file;  // streamed from here when set
  std::string filename;                       // the file name the form shows
  std::string content_type;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  std::vector<MultipartPart> multipart;  // sent as multipart/form-data when not empty
  // The longest wait for the reply head; none waits as long as the transfer
  // may take.
  std::optional<std::chrono::milliseconds> head_timeout;
  // The whole exchange's limit; none takes the client's.
  std::optional<std::chrono::milliseconds> timeout;

  static HttpRequest get(std::string url);
  // A body of JSON text with "Content-Type: application/json".
  static HttpRequest json(std::string method, std::string url, std::string json_text);
};

struct BodyPiece {
  enum class Kind { data, end, waited };  // waited: nothing arrived in the wait
  Kind kind = Kind::end;
  std::string_view data;
};

class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;
  const HttpHeaders& headers() const;
  // The declared body length (Content-Length), none when not declared.
  std::optional<std::uint64_t> content_length() const;
  // The address that answered, after redirects.
  const std::string& url() const;

  // "HTTP status client error (404 Not Found) for url (<url>)" for 4xx,
  // "... server error ..." for 5xx, success otherwise.
  Result<void> error_for_status() const;

  // The next piece of the body, waiting at most `wait` (none: no limit). A
  // piece's data stays valid until the next call.
  Result<BodyPiece> next_piece(std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // Ends the wait of a next_piece on another thread at once, with `waited`
  // (or the next call's, when none waits now): how a reader that waits
  // without a limit is told to stop. Any thread may call it while the reply
  // lives.
  void wake();
  // True when the body failed because the connection closed before the
  // declared length had arrived.
  bool ended_early() const;
  // The rest of the body as one text.
  Result<std::string> text();
  // The same, failing ("error decoding response body", cause "the reply
  // passed <most> bytes") once the body passes `most` bytes, so that a peer
  // cannot fill the memory.
  Result<std::string> text(std::uint64_t most);

  struct Impl;
  explicit HttpResponse(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

struct HttpClientOptions {
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;  // whole exchange
  std::string user_agent = "quillmoor";
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  HttpClient(const HttpClient&);
  HttpClient& operator=(const HttpClient&);
  ~HttpClient();

  // Sends the request and returns once the final reply head has arrived.
  Result<HttpResponse> send(const HttpRequest& request) const;

  const HttpClientOptions& options() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// "404 Not Found": the code and its standard reason phrase (the code alone
// for codes without one).
std::string http_status_text(int status);

}  // namespace qm::base
