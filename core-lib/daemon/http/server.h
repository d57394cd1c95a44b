// The HTTP server of the local API, on Asio. It is the
// only module that speaks the wire form (through Boost.Beast, kept inside
// server.cpp); everything it hands to handlers and takes back is http_types.h.
//
//   boost::asio::io_context io;
//   Router router;                          // router.h, filled by the route table
//   auto server = Server::start(io, std::move(router), 0, {});
//   if (!server) ...                        // the operating system's bind failure
//   (*server)->port();                      // the port bound (0 lets the system choose)
//
// Connections are served on the server's own event loops (a few threads
// shared by every server of the process, each connection on one of them
// from accept to close); `io` is the caller's runtime, which handlers reach
// through their own context. A handler that is not blocking runs on one of
// those loops and must not wait there; one that waits for something to
// happen (a long poll) answers with a pending reply (http_types.h), which the
// connection's loop waits for holding no thread.
//
// Before routing: a connection whose other end belongs to another user of
// the machine gets 403 (kOtherUserRefused); a Transfer-Encoding other than
// chunked gets 501, two Host or two Origin headers 400; every request must
// name this daemon in its Host header (a loopback name or address with the
// bound port), and a request other than GET or HEAD that carries an Origin
// must come from the daemon's own pages (http://127.0.0.1:<port>,
// http://localhost:<port>) or the desktop application's page
// (ServerOptions::app_origin); both are refused with 403 otherwise, so a web
// page in the person's browser, even one served from another local port, can
// neither reach the API through a rebound DNS name nor post to it.
//
// Connections beyond ServerOptions::max_connections, and another user's
// beyond a few at once, are closed unanswered as soon as they are accepted.
//
// Bodies: a route that reads one gets it whole in memory up to the default
// limit, in a private temporary file beyond it, and 413 beyond the route's
// own limit (the declared length is checked before any byte is read).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core-lib/daemon/http/router.h"
#include "platform/error.h"

namespace boost::asio {
class io_context;
}

namespace qm::http {

struct ServerOptions {
  // An event stream with nothing to send for this long sends ": ping".
  std::chrono::milliseconds sse_ping_interval{15'000};
  // A connection must deliver a request's headers, and each piece of its
  // body, within this time; an idle keep-alive connection is closed after it.
  std::chrono::milliseconds read_timeout{30'000};
  // A body written as it is made (BodyWriter) is cut when the client takes
  // none of it for this long: its maker holds locks (the index's, for a
  // list) that a client which stopped reading must not keep.
  std::chrono::milliseconds stalled_body_timeout{10'000};
  // Request tracking: called with the request label ("GET /status") when a
  // request starts and with the returned id when it ends, whatever the end.
  std::function<std::uint64_t(std::string label)> begin_request;
  std::function<void(std::uint64_t id)> end_request;
  // Threads of the pool that runs blocking handlers. Some of those wait
  // for long work on the daemon's runtime (a whole transcription) and hold
  // their thread meanwhile: enough threads that a few such requests do not
  // hold up every other blocking route until they end.
  unsigned blocking_threads = 64;
  // Connections served at once; one more is closed as soon as it is
  // accepted. 0: half the file descriptors the process may open, so that
  // however many a caller opens, the rest stay for the daemon's own files,
  // databases and child programs.
  std::size_t max_connections = 0;
  // The origin of the desktop application's page ("scheme://host[:port]"),
  // allowed to post besides the daemon's own; empty: none.
  std::string app_origin;
  // The loopback address to listen on (one of 127.0.0.0/8).
  std::string address = "127.0.0.1";
};

inline constexpr std::string_view kOtherUserRefused = "Forbidden: the connection comes from another user";

class Server {
 public:
  // Binds the options' loopback address on `port` and starts accepting on `io`. Fails with the
  // operating system's text when the port cannot be bound.
  static Result<std::unique_ptr<Server>> start(boost::asio::io_context& io, Router router, std::uint16_t port,
                                               ServerOptions options = {});
  // Stops accepting, closes every open connection and waits until no
  // handler of this server runs any more.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // Stops accepting and closes every open connection.
  void stop();

  // Serves the same API on a Unix socket made at `path` (mode 0600, in a folder
  // only this user may enter) for one
  // round: every request that comes through it names that round in
  // Request::round, which the routes' rules for rounds read. Only this
  // user's connections are served. The socket closes and its file goes
  // with the last copy of the handle; requests under way end as they would.
  Result<std::shared_ptr<void>> serve_round(const std::filesystem::path& path, std::string round);

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// The label a request is tracked under: method, one blank, the path without
// the query ("GET /status").
std::string request_label(std::string_view method, std::string_view target);

// Whether a Host header value names this daemon: a loopback name or address
// ("localhost", 127.x.x.x, "[::1]"), with `port` when it names a port.
bool host_is_this_daemon(std::string_view host, std::uint16_t port);
// Whether an Origin header value may post: the daemon's own origin on `port`
// or `app_origin` (letter case aside; "null" never).
bool origin_is_allowed(std::string_view origin, std::uint16_t port, std::string_view app_origin);

}  // namespace qm::http
