// One connection of the local API: requests read one after another, the
// checks made before routing, the handler's reply, HEAD, and event streams.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core-lib/daemon/http/server_wire.h"
#include "core-lib/daemon/http/sse.h"
#include "base/log.h"
#include "platform/port_owner.h"

namespace qm::http {

using namespace wire;

namespace {

// Keeps a connection's socket in the server's set for as long as the
// connection is served.
class RegisteredSocket {
 public:
  RegisteredSocket(Server::Impl& impl, tcp::socket* socket) : impl_(impl), socket_(socket) {
    std::lock_guard lock(impl_.sockets_mutex);
    impl_.sockets.insert(socket_);
  }
  ~RegisteredSocket() {
    std::lock_guard lock(impl_.sockets_mutex);
    impl_.sockets.erase(socket_);
  }
  RegisteredSocket(const RegisteredSocket&) = delete;
  RegisteredSocket& operator=(const RegisteredSocket&) = delete;

 private:
  Server::Impl& impl_;
  tcp::socket* socket_;
};

// Tracks one request for as long as it runs, whatever way it ends.
class Tracked {
 public:
  Tracked(const ServerOptions& o, std::string label) : options_(o) {
    if (options_.begin_request) {
      id_ = options_.begin_request(std::move(label));
      active_ = true;
    }
  }
  ~Tracked() {
    if (active_ && options_.end_request) options_.end_request(id_);
  }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

 private:
  const ServerOptions& options_;
  std::uint64_t id_ = 0;
  bool active_ = false;
};
// The read time-out of a connection between requests and while a request's
// headers arrive. One timer per connection that wakes once per time-out at
// most, rather than a timer armed and cancelled around every read: a busy
// keep-alive connection costs no timer call per request. Lives on the
// connection's event loop, like the socket it closes.
struct HeaderWatch {
  explicit HeaderWatch(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  std::chrono::steady_clock::time_point deadline;
  bool armed = false;  // waiting for a request's headers
  bool done = false;   // the connection has ended
};

// Stops the watch when the connection ends, however it ends.
struct HeaderWatchEnd {
  HeaderWatch& watch;
  ~HeaderWatchEnd() {
    watch.done = true;
    watch.timer.cancel();
  }
};

// Closes `socket` once a wait for headers outlasts its deadline.
awaitable<void> watch_headers(std::shared_ptr<HeaderWatch> watch, tcp::socket* socket,
                              std::chrono::milliseconds timeout) {
  for (;;) {
    // Unarmed, it looks again a whole time-out later: any arming meanwhile
    // sets a deadline at least that far off.
    watch->timer.expires_at(watch->armed ? watch->deadline : std::chrono::steady_clock::now() + timeout);
    error_code ec;
    co_await watch->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (watch->done) co_return;
    if (watch->armed && std::chrono::steady_clock::now() >= watch->deadline) {
      error_code ignored;
      socket->shutdown(tcp::socket::shutdown_both, ignored);
      socket->close(ignored);
      co_return;
    }
  }
}

bhttp::response<bhttp::string_body> to_wire(Reply& reply, unsigned version, bool keep_alive) {
  bhttp::response<bhttp::string_body> res;
  res.version(version);
  res.result(reply.status);
  for (auto& [name, value] : reply.headers) res.insert(name, value);
  res.body() = std::move(reply.body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}
// The reply due when a request's head could not be read: 431 for headers
// over the limit, 400 for a malformed request, none when the client simply
// went away or stopped halfway.
std::optional<Reply> reply_to_unreadable_head(const error_code& ec) {
  if (ec == bhttp::error::header_limit) return Reply::empty(431);
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
      ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
    return Reply::text("Bad request: " + ec.message(), 400);
  }
  return std::nullopt;
}

// Fills `request` from the head just read: method, path and query from the
// target, and the headers under lower-case names.
void fill_request(const bhttp::request<bhttp::buffer_body>& head, std::string_view target, Request& request) {
  request.method = method_of(head.method());
  request.method_text = std::string(head.method_string());
  std::size_t q = target.find('?');
  request.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
  for (const auto& field : head) {
    request.headers.emplace_back(lower(std::string_view(field.name_string().data(), field.name_string().size())),
                                 std::string(field.value()));
  }
}

// The checks made before any handler runs, in order: the caller's user, the
// body's framing, headers that name the caller twice, Host, Origin, then the
// router's 404, 405 and 400 (a path parameter that is not text). Sets `reply`
// (and clears `keep_alive` where nothing more can be read) when one of them
// answers; `match` is the router's answer when it was asked. Returns whether
// a reply was made.
bool reply_before_routing(const Request& request, bool same_user, std::uint16_t port, const ServerOptions& options,
                          const Router& router, Match& match, Reply& reply, bool& keep_alive) {
  auto host = request.header("host");
  auto origin = request.header("origin");
  if (!same_user) {
    reply = Reply::text(std::string(kOtherUserRefused), 403);
    keep_alive = false;
  } else if (auto coding = unsupported_transfer_coding(request)) {
    // The body's framing is unknown: nothing after these headers can be read.
    reply = Reply::text("Not Implemented: Transfer-Encoding " + *coding, 501);
    keep_alive = false;
  } else if (auto twice = repeated_header(request)) {
    reply = Reply::text("Bad request: more than one " + *twice + " header", 400);
  } else if (!host || !host_is_this_daemon(*host, port)) {
    reply = Reply::text("Forbidden: the Host header does not name this daemon", 403);
  } else if (origin && request.method != Method::get && request.method != Method::head &&
             !origin_is_allowed(*origin, port, options.app_origin) &&
             !iequals(*origin, "http://" + options.address + ":" + std::to_string(port))) {
    reply = Reply::text("Forbidden: cross-origin request", 403);
  } else {
    match = router.match(request.method, request.path);
    if (match.kind == Match::Kind::not_found) {
      reply = Reply::empty(404);
    } else if (match.kind == Match::Kind::wrong_method) {
      reply = Reply::empty(405).with_header("allow", match.allow);
    } else if (match.kind == Match::Kind::bad_param) {
      reply = Reply::text(std::move(match.refusal), 400);
    } else {
      return false;
    }
  }
  return true;
}

// Whether a JSON route's request lacks a JSON content type.
bool lacks_json_content_type(const Request& request) {
  auto type = request.header("content-type");
  return !(type && is_json_content_type(*type));
}

bool expects_continue(const Request& request) {
  auto expect = request.header("expect");
  return expect && iequals(*expect, "100-continue");
}

// Sends one event stream: headers now, then messages and pings until the
// client goes or the stream ends; the connection ends after it.
awaitable<void> send_event_stream(Stream& stream, Reply& reply, unsigned version, bool is_head,
                                  std::chrono::milliseconds ping_interval) {
  error_code ec;
  bhttp::response<bhttp::empty_body> res{bhttp::status::ok, version};
  for (auto& [name, value] : reply.headers) res.insert(name, value);
  res.set(bhttp::field::content_type, "text/event-stream");
  res.set(bhttp::field::cache_control, "no-cache");
  res.keep_alive(false);
  res.chunked(!is_head);
  if (is_head) res.content_length(0);
  bhttp::response_serializer<bhttp::empty_body> sr{res};
  stream.expires_never();
  co_await bhttp::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || is_head) co_return;

  auto timer = std::make_shared<asio::steady_timer>(stream.get_executor());
  auto gone = std::make_shared<std::atomic<bool>>(false);
  // Set when this writer is done with the connection. A read that had
  // already completed when the socket closed still wakes the watch below,
  // after the connection (and its socket) may be gone: it must not read on.
  // Both run on the connection's one loop, so a plain flag does.
  auto finished = std::make_shared<bool>(false);
  // Watch the socket: a client that hangs up ends the stream at once, so
  // its subscription does not outlive it until the next ping.
  asio::co_spawn(
      stream.get_executor(),
      [&stream, timer, gone, finished]() -> awaitable<void> {
        char sink[512];
        error_code rec;
        for (;;) {
          co_await stream.socket().async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, rec));
          if (rec || *finished) break;
        }
        gone->store(true);
        timer->cancel();
      },
      asio::detached);
  std::shared_ptr<EventStream> events = reply.stream;
  auto executor = stream.get_executor();
  std::string message;
  std::string pending;
  while (!gone->load()) {
    pending.clear();
    bool closed = false;
    for (int i = 0; i < 256; ++i) {
      auto p = events->poll(message);
      if (p == EventStream::Poll::message) {
        pending += message;
        continue;
      }
      if (p == EventStream::Poll::lagged) continue;
      closed = p == EventStream::Poll::closed;
      break;
    }
    if (!pending.empty()) {
      co_await asio::async_write(stream.socket(), bhttp::make_chunk(asio::buffer(pending)),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      continue;
    }
    if (closed) {
      co_await asio::async_write(stream.socket(), bhttp::make_chunk_last(),
                                 asio::redirect_error(asio::use_awaitable, ec));
      break;
    }
    events->on_ready([executor, timer] { asio::post(executor, [timer] { timer->cancel(); }); });
    timer->expires_after(ping_interval);
    error_code wait_ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
    if (gone->load()) break;
    if (!wait_ec) {
      // The interval passed without a message.
      if (events->poll(message) == EventStream::Poll::message) {
        pending = message;
      } else {
        pending = std::string(kSsePing);
      }
      co_await asio::async_write(stream.socket(), bhttp::make_chunk(asio::buffer(pending)),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
  }
  events->on_ready({});
  *finished = true;
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

// One request as it is read and answered: the reply made before or
// instead of a handler, and what is left of the body and the connection.
struct Exchange {
  Request request;
  Reply reply;
  bool have_reply = false;
  bool body_pending = false;
  bool keep_alive = true;
};

// The request's body for its endpoint: read when the endpoint takes one (a
// refusal for a JSON route without its content type, or for a body that
// failed to read), else dropped when small. False when the connection was
// lost.
awaitable<bool> take_body(Stream& stream, beast::flat_buffer& buffer, Parser& parser, const Endpoint* endpoint,
                          unsigned version, std::chrono::milliseconds timeout, Exchange& x) {
  error_code ec;
  if (endpoint && endpoint->body != BodyUse::none && x.body_pending) {
    if (endpoint->body == BodyUse::json && lacks_json_content_type(x.request)) {
      x.reply = Reply::text(std::string(kExpectedJsonContentType), 415);
      x.have_reply = true;
    } else {
      if (expects_continue(x.request)) {
        if (auto declared = parser.content_length(); !declared || *declared <= endpoint->body_limit) {
          bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
          co_await bhttp::async_write(stream, cont, asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return false;
        }
      }
      BodyOutcome got = co_await read_body(stream, buffer, parser, x.request, endpoint->body_limit, timeout);
      if (got.connection_lost) co_return false;
      if (!got.complete) x.keep_alive = false;
      x.body_pending = false;
      if (x.request.body_failure && endpoint->body != BodyUse::optional_json) {
        x.reply = Reply::text(std::string(kBufferBodyFailed) + *x.request.body_failure,
                              x.request.body_over_limit ? 413 : 400);
        x.have_reply = true;
      }
    }
  } else if (endpoint && endpoint->body != BodyUse::none) {
    // No body at all: a JSON route still needs its content type.
    if (endpoint->body == BodyUse::json && lacks_json_content_type(x.request)) {
      x.reply = Reply::text(std::string(kExpectedJsonContentType), 415);
      x.have_reply = true;
    }
  }
  if (x.body_pending) {
    // A body nobody reads: drop a small one so the connection goes on; a
    // large one, or one the client holds back for a 100 Continue, ends the
    // connection after the reply.
    if (expects_continue(x.request) || !(co_await drain_body(stream, buffer, parser, timeout))) x.keep_alive = false;
  }
  co_return true;
}

// The handler's reply, on the blocking pool for an endpoint that blocks; a
// handler that throws is a 500.
awaitable<Reply> run_handler(Server::Impl& impl, const Endpoint& endpoint, Request& request) {
  try {
    if (endpoint.blocking) {
      co_return co_await asio::co_spawn(
          impl.blocking_pool().get_executor(), [&]() -> awaitable<Reply> { co_return endpoint.handler(request); },
          asio::use_awaitable);
    }
    co_return endpoint.handler(request);
  } catch (const std::exception& e) {
    log::error(kTarget, "HTTP handler for {} failed: {}", request.path, e.what());
  }
  co_return Reply::empty(500);
}

// The reply a pending reply gives now, if any; one that throws is a 500.
std::optional<Reply> poll_pending(PendingReply& pending, const Request& request) {
  try {
    return pending.poll();
  } catch (const std::exception& e) {
    log::error(kTarget, "HTTP handler for {} failed: {}", request.path, e.what());
  }
  return Reply::empty(500);
}

// Waits for the reply a handler left pending, on the connection's loop:
// polls it again whenever it wakes the wait and at its deadline. Meanwhile
// the socket is watched, so that a client that hangs up (or a server that
// stops) drops the wait at once rather than at the deadline; bytes the
// client sends meanwhile are its next request, kept in `buffer` for it.
// False when the connection is gone and nothing is to be sent.
awaitable<bool> await_pending(Stream& stream, beast::flat_buffer& buffer, Exchange& x) {
  using namespace asio::experimental::awaitable_operators;
  std::shared_ptr<PendingReply> pending = std::move(x.reply.pending);
  auto executor = stream.get_executor();
  auto timer = std::make_shared<asio::steady_timer>(executor);
  bool watch_socket = true;
  for (;;) {
    if (auto ready = poll_pending(*pending, x.request)) {
      pending->on_ready({});
      x.reply = std::move(*ready);
      co_return true;
    }
    pending->on_ready([executor, timer] { asio::post(executor, [timer] { timer->cancel(); }); });
    timer->expires_at(pending->deadline());
    error_code timer_ec;
    error_code socket_ec;
    if (!watch_socket) {
      co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, timer_ec));
      continue;
    }
    auto race =
        timer->async_wait(asio::redirect_error(asio::use_awaitable, timer_ec)) ||
        stream.socket().async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, socket_ec));
    auto first = co_await std::move(race);
    if (first.index() == 0) continue;
    bool gone = static_cast<bool>(socket_ec);
    if (!gone) {
      const std::size_t room = buffer.max_size() - buffer.size();
      if (room == 0) {
        // A client this far ahead is present; the deadline ends the wait.
        watch_socket = false;
        continue;
      }
      error_code read_ec;
      const std::size_t n = stream.socket().read_some(buffer.prepare(std::min(room, kChunk)), read_ec);
      buffer.commit(n);
      gone = read_ec && read_ec != asio::error::would_block && read_ec != asio::error::try_again;
    }
    if (gone) {
      pending->on_ready({});
      co_return false;
    }
  }
}

// Writes the reply (its head alone for HEAD). A reply that fits the
// socket's send buffer (nearly every one) goes out at once from this
// thread, with no completion to wait for on the event loop; only the rest
// of a larger one waits for the socket.
awaitable<error_code> write_reply(Stream& stream, bhttp::response<bhttp::string_body>& res, bool is_head) {
  error_code ec;
  bhttp::response_serializer<bhttp::string_body> sr{res};
  if (is_head) {
    co_await bhttp::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }
  bhttp::write(stream.socket(), sr, ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    ec = {};
    co_await bhttp::async_write(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return ec;
}

// Writes a reply whose body is a file (its head alone for HEAD), read in
// parts as the socket takes them. A client that keeps reading keeps the
// connection however long the file takes; one that stops is dropped after
// the time-out, as for any reply.
awaitable<error_code> write_file_reply(Stream& stream, Reply& reply, unsigned version, bool keep_alive, bool is_head,
                                       HeaderWatch& watch, std::chrono::milliseconds timeout) {
  error_code ec;
  bhttp::response<bhttp::file_body> res;
  res.version(version);
  res.result(reply.status);
  for (auto& [name, value] : reply.headers) res.insert(name, value);
  beast::file file;
  file.native_handle(reply.file->release());
  res.body().reset(std::move(file), ec);
  if (ec) co_return ec;
  res.keep_alive(keep_alive);
  res.prepare_payload();
  bhttp::response_serializer<bhttp::file_body> sr{res};
  if (is_head) {
    co_await bhttp::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }
  while (!ec && !sr.is_done()) {
    co_await bhttp::async_write_some(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    watch.deadline = std::chrono::steady_clock::now() + timeout;
  }
  co_return ec;
}

// Lets the reply reach the client before closing over an unread body.
awaitable<void> linger(Stream& stream) {
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  char sink[4096];
  std::size_t dropped = 0;
  stream.expires_after(std::chrono::seconds(2));
  while (dropped < kLingerLimit) {
    std::size_t n = co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    dropped += n;
  }
}

}  // namespace

// Counts another user's connection out when it ends, however it ends.
struct OtherUserConnection {
  explicit OtherUserConnection(std::atomic<std::size_t>& count) : count(count) {}
  ~OtherUserConnection() { count.fetch_sub(1); }
  OtherUserConnection(const OtherUserConnection&) = delete;
  OtherUserConnection& operator=(const OtherUserConnection&) = delete;
  std::atomic<std::size_t>& count;
};

// Counts a connection's coroutine out when it ends, however it ends; the
// accept loop counted it in.
class CountedConnection {
 public:
  explicit CountedConnection(Server::Impl& impl) : impl_(impl) {}
  ~CountedConnection() {
    std::lock_guard lock(impl_.sockets_mutex);
    if (--impl_.connections == 0) impl_.connections_done.notify_all();
  }
  CountedConnection(const CountedConnection&) = delete;
  CountedConnection& operator=(const CountedConnection&) = delete;

 private:
  Server::Impl& impl_;
};

awaitable<void> Server::Impl::serve(tcp::socket socket, std::optional<std::string> round) {
  auto self = shared_from_this();
  CountedConnection counted(*this);
  Stream stream(std::move(socket));
  RegisteredSocket registered(*this, &stream.socket());
  // Accepted just as the server stopped, after it closed the connections it
  // knew of: this one ends here, before any handler runs.
  if (stopped) {
    error_code ignored;
    stream.socket().close(ignored);
    co_return;
  }

  // Only this user's own programs may call: another user of the machine
  // gets no answer but the refusal, whatever the request.
  // A round's socket checked its caller when it accepted.
  const bool same_user = round || platform::tcp_peer_is_this_user(stream.socket().native_handle());
  if (!same_user) log::warn_once("http-other-user", kTarget, "HTTP server: refused a connection from another user");
  // Another user's connections are few at once: each is only ever refused,
  // and many would take up the connections this user's own programs need.
  std::optional<OtherUserConnection> other_user;
  if (!same_user) {
    if (other_user_connections.fetch_add(1) >= kOtherUserConnections) {
      other_user_connections.fetch_sub(1);
      error_code ignored;
      stream.socket().close(ignored);
      co_return;
    }
    other_user.emplace(other_user_connections);
  }

  // Writes made from this thread return at once when the socket is full
  // rather than wait for it (see write_reply).
  {
    error_code ignored;
    stream.socket().non_blocking(true, ignored);
  }
  beast::flat_buffer buffer(kReadBufferLimit);
  const auto timeout = options.read_timeout;
  auto watch = std::make_shared<HeaderWatch>(stream.get_executor());
  HeaderWatchEnd end_watch{*watch};
  asio::co_spawn(stream.get_executor(), watch_headers(watch, &stream.socket(), timeout), asio::detached);
  for (;;) {
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    error_code ec;
    stream.expires_never();
    watch->deadline = std::chrono::steady_clock::now() + timeout;
    watch->armed = true;
    co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    watch->armed = false;
    if (ec) {
      if (auto r = reply_to_unreadable_head(ec)) {
        auto res = to_wire(*r, 11, false);
        co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      }
      break;
    }
    auto& head = parser.get();
    const unsigned version = head.version();
    Exchange x;
    Request& request = x.request;
    std::string_view target(head.target().data(), head.target().size());
    fill_request(head, target, request);
    request.round = round;
    std::optional<Tracked> tracked;
    tracked.emplace(options, request_label(request.method_text, target));
    x.keep_alive = head.keep_alive();
    const bool is_head = request.method == Method::head;

    // Replies made here, before or instead of a handler.
    x.body_pending = !parser.is_done();
    Match match;
    x.have_reply = reply_before_routing(request, same_user, port, options, router, match, x.reply, x.keep_alive);

    const Endpoint* endpoint = x.have_reply ? nullptr : match.endpoint;
    std::optional<Reply> refusal;
    if (endpoint && endpoint->admit && !endpoint->admit(request)) refusal = Reply::text("Forbidden", 403);
    if (endpoint && !refusal && endpoint->refuse_before_body) refusal = endpoint->refuse_before_body(request);
    if (refusal) {
      x.reply = std::move(*refusal);
      x.have_reply = true;
      endpoint = nullptr;
      // The body of a refused request is never read.
      if (x.body_pending) x.keep_alive = false;
      x.body_pending = false;
    }
    if (!(co_await take_body(stream, buffer, parser, endpoint, version, timeout, x))) break;

    if (!x.have_reply) {
      request.params = std::move(match.params);
      x.reply = co_await run_handler(*this, *endpoint, request);
      if (x.reply.pending && !(co_await await_pending(stream, buffer, x))) break;
    }
    // The body's temporary file goes before the reply does.
    request.body_file.reset();
    std::string().swap(request.body);

    if (x.reply.stream) {
      co_await send_event_stream(stream, x.reply, version, is_head, options.sse_ping_interval);
      break;
    }
    if (x.reply.body_maker) {
      // Bounded by the stall time-out of its own, not the read time-out.
      const bool go_on = co_await send_made_body(*this, stream, x.reply, version, x.keep_alive, is_head);
      tracked.reset();
      if (!go_on) break;
      continue;
    }

    // A client that stops reading its reply is dropped after the time-out.
    watch->deadline = std::chrono::steady_clock::now() + timeout;
    watch->armed = true;
    if (x.reply.file) {
      ec = co_await write_file_reply(stream, x.reply, version, x.keep_alive, is_head, *watch, timeout);
    } else {
      auto res = to_wire(x.reply, version, x.keep_alive);
      ec = co_await write_reply(stream, res, is_head);
    }
    watch->armed = false;
    tracked.reset();
    if (ec) break;
    if (!x.keep_alive) {
      co_await linger(stream);
      break;
    }
  }
  error_code ignored;
  stream.socket().close(ignored);
}

}  // namespace qm::http
