// The wire side of the local API: accept loop, one coroutine per connection,
// request parsing, the checks made before routing, body reading with limits,
// replies, HEAD, and event streams. Boost.Beast stays in this file.
#include "core-lib/daemon/http/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <mutex>
#include <set>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/http/sse.h"
#include "core-lib/utils/log.h"
#include "platform/port_owner.h"
#include "platform/temp_files.h"

namespace qm::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kTarget = "quillmoor::daemon::server";
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kChunk = 64 * 1024;
// An unread body up to this size is read and dropped so the connection can
// serve the next request; a larger one ends the connection after the reply.
constexpr std::uint64_t kDrainLimit = kDefaultBodyLimit;
// After a reply that leaves a body unread, up to this much of it is read and
// dropped before the connection closes, so the client can read the reply
// instead of a reset.
constexpr std::size_t kLingerLimit = 16 * 1024 * 1024;

Method method_of(bhttp::verb v) {
  switch (v) {
    case bhttp::verb::get: return Method::get;
    case bhttp::verb::head: return Method::head;
    case bhttp::verb::post: return Method::post;
    case bhttp::verb::put: return Method::put;
    case bhttp::verb::delete_: return Method::del;
    default: return Method::other;
  }
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost")) return true;
  if (host == "[::1]") return true;
  // 127.0.0.0/8 in dotted decimal, four parts.
  int parts = 0;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t dot = host.find('.', i);
    std::string_view part = host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) return false;
    int value = std::stoi(std::string(part));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  return parts == 4;
}

// "host:port" split at the last colon outside brackets.
bool split_host_port(std::string_view text, std::string_view& host, std::string_view& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  if (text.find(']') != std::string_view::npos && colon < text.find(']')) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}


// A private temporary file for a large body; removed with the request.
Result<std::shared_ptr<BodyFile>> open_body_file() {
  auto file = platform::create_private_temp_file(platform::kRequestBodyPrefix);
  if (!file) return std::unexpected(file.error().context("could not create a file for the request body"));
  return std::make_shared<BodyFile>(std::move(file->path), file->fd);
}

std::string trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// A Transfer-Encoding this server does not read (anything but chunked alone).
std::optional<std::string> unsupported_transfer_coding(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    if (name == "transfer-encoding" && !iequals(trim(value), "chunked")) return trim(value);
  }
  return std::nullopt;
}

// The name of a header that names the caller and came more than once.
std::optional<std::string> repeated_header(const Request& request) {
  for (const auto& [wanted, shown] : {std::pair<std::string_view, std::string_view>{"host", "Host"}, {"origin", "Origin"}}) {
    std::size_t seen = 0;
    for (const auto& header : request.headers) seen += header.first == wanted ? 1 : 0;
    if (seen > 1) return std::string(shown);
  }
  return std::nullopt;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string request_label(std::string_view method, std::string_view target) {
  std::string label(method);
  label += ' ';
  label += target.substr(0, target.find('?'));
  return label;
}

bool host_is_this_daemon(std::string_view host, std::uint16_t port) {
  std::string_view name, port_text;
  if (!split_host_port(host, name, port_text)) {
    // No port: a browser always names a port other than 80, so only a
    // program that connected on purpose (the runtime watch) sends this.
    return is_loopback_host(host);
  }
  if (port_text != std::to_string(port)) return false;
  return is_loopback_host(name);
}

bool origin_is_allowed(std::string_view origin, std::uint16_t port, std::string_view app_origin) {
  const std::string port_text = std::to_string(port);
  if (iequals(origin, "http://127.0.0.1:" + port_text) || iequals(origin, "http://localhost:" + port_text)) return true;
  // "null" is what sandboxed frames and local files send: never the app's.
  return !app_origin.empty() && !iequals(app_origin, "null") && iequals(origin, app_origin);
}

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(asio::io_context& io, Router r, ServerOptions o)
      : io(io), acceptor(asio::make_strand(io)), router(std::move(r)), options(std::move(o)),
        pool(std::max(1u, options.blocking_threads)) {}

  asio::io_context& io;
  tcp::acceptor acceptor;
  Router router;
  ServerOptions options;
  asio::thread_pool pool;
  std::uint16_t port = 0;
  std::atomic<bool> stopped{false};
  std::mutex sockets_mutex;
  std::set<tcp::socket*> sockets;

  awaitable<void> accept_loop();
  awaitable<void> serve(tcp::socket socket);
};

namespace {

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

using Stream = beast::tcp_stream;
using Parser = bhttp::request_parser<bhttp::buffer_body>;

struct BodyOutcome {
  bool complete = false;   // the whole body was read (the connection may go on)
  bool connection_lost = false;
};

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

}  // namespace

awaitable<void> Server::Impl::accept_loop() {
  auto self = shared_from_this();
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(io),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (stopped) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
      // Out of file descriptors and the like: wait a moment and go on.
      log::warn_once("http-accept", kTarget, "HTTP server: accept failed: {}", ec.message());
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    // Child programs the daemon starts must not hold its connections open.
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
  }
}

awaitable<void> Server::Impl::serve(tcp::socket socket) {
  auto self = shared_from_this();
  Stream stream(std::move(socket));
  {
    std::lock_guard lock(sockets_mutex);
    sockets.insert(&stream.socket());
  }
  struct Forget {
    Impl* impl;
    tcp::socket* s;
    ~Forget() {
      std::lock_guard lock(impl->sockets_mutex);
      impl->sockets.erase(s);
    }
  } forget{this, &stream.socket()};

  // Only this user's own programs may call: another user of the machine
  // gets no answer but the refusal, whatever the request.
  const bool same_user = platform::tcp_peer_is_this_user(stream.socket().native_handle());
  if (!same_user) log::warn_once("http-other-user", kTarget, "HTTP server: refused a connection from another user");

  beast::flat_buffer buffer;
  const auto timeout = options.read_timeout;
  for (;;) {
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    error_code ec;
    stream.expires_after(timeout);
    co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == bhttp::error::header_limit) {
        Reply r = Reply::empty(431);
        auto res = to_wire(r, 11, false);
        co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      } else if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                 ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
        Reply r = Reply::text("Bad request: " + ec.message(), 400);
        auto res = to_wire(r, 11, false);
        co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      }
      break;
    }
    auto& head = parser.get();
    const unsigned version = head.version();
    Request request;
    request.method = method_of(head.method());
    request.method_text = std::string(head.method_string());
    std::string_view target(head.target().data(), head.target().size());
    std::size_t q = target.find('?');
    request.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
    for (const auto& field : head) {
      request.headers.emplace_back(lower(std::string_view(field.name_string().data(), field.name_string().size())),
                                   std::string(field.value()));
    }
    std::optional<Tracked> tracked;
    tracked.emplace(options, request_label(request.method_text, target));
    bool keep_alive = head.keep_alive();
    const bool is_head = request.method == Method::head;

    // Replies made here, before or instead of a handler.
    Reply reply;
    bool have_reply = false;
    bool body_pending = !parser.is_done();

    auto host = request.header("host");
    auto origin = request.header("origin");
    Match match;
    if (!same_user) {
      reply = Reply::text(std::string(kOtherUserRefused), 403);
      have_reply = true;
      keep_alive = false;
    } else if (auto coding = unsupported_transfer_coding(request)) {
      // The body's framing is unknown: nothing after these headers can be read.
      reply = Reply::text("Not Implemented: Transfer-Encoding " + *coding, 501);
      have_reply = true;
      keep_alive = false;
    } else if (auto twice = repeated_header(request)) {
      reply = Reply::text("Bad request: more than one " + *twice + " header", 400);
      have_reply = true;
    } else if (!host || !host_is_this_daemon(*host, port)) {
      reply = Reply::text("Forbidden: the Host header does not name this daemon", 403);
      have_reply = true;
    } else if (origin && request.method != Method::get && request.method != Method::head &&
               !origin_is_allowed(*origin, port, options.app_origin)) {
      reply = Reply::text("Forbidden: cross-origin request", 403);
      have_reply = true;
    } else {
      match = router.match(request.method, request.path);
      if (match.kind == Match::Kind::not_found) {
        reply = Reply::empty(404);
        have_reply = true;
      } else if (match.kind == Match::Kind::wrong_method) {
        reply = Reply::empty(405).with_header("allow", match.allow);
        have_reply = true;
      }
    }

    const Endpoint* endpoint = have_reply ? nullptr : match.endpoint;
    if (endpoint && endpoint->body != BodyUse::none && body_pending) {
      const bool json = endpoint->body == BodyUse::json;
      auto type = request.header("content-type");
      if (json && !(type && is_json_content_type(*type))) {
        reply = Reply::text(std::string(kExpectedJsonContentType), 415);
        have_reply = true;
      } else {
        if (auto expect = request.header("expect"); expect && iequals(*expect, "100-continue")) {
          if (auto declared = parser.content_length(); !declared || *declared <= endpoint->body_limit) {
            bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
            co_await bhttp::async_write(stream, cont, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
          }
        }
        BodyOutcome got = co_await read_body(stream, buffer, parser, request, endpoint->body_limit, timeout);
        if (got.connection_lost) break;
        if (!got.complete) keep_alive = false;
        body_pending = false;
        if (request.body_failure && endpoint->body != BodyUse::optional_json) {
          reply = Reply::text(std::string(kBufferBodyFailed) + *request.body_failure,
                              request.body_over_limit ? 413 : 400);
          have_reply = true;
        }
      }
    } else if (endpoint && endpoint->body != BodyUse::none) {
      // No body at all: a JSON route still needs its content type.
      auto type = request.header("content-type");
      if (endpoint->body == BodyUse::json && !(type && is_json_content_type(*type))) {
        reply = Reply::text(std::string(kExpectedJsonContentType), 415);
        have_reply = true;
      }
    }
    if (body_pending) {
      // A body nobody reads: drop a small one so the connection goes on; a
      // large one, or one the client holds back for a 100 Continue, ends the
      // connection after the reply.
      bool expects_continue = false;
      if (auto expect = request.header("expect"); expect && iequals(*expect, "100-continue")) expects_continue = true;
      if (expects_continue || !(co_await drain_body(stream, buffer, parser, timeout))) keep_alive = false;
    }

    if (!have_reply) {
      request.params = std::move(match.params);
      try {
        if (endpoint->blocking) {
          reply = co_await asio::co_spawn(
              pool.get_executor(), [&]() -> awaitable<Reply> { co_return endpoint->handler(request); },
              asio::use_awaitable);
        } else {
          reply = endpoint->handler(request);
        }
      } catch (const std::exception& e) {
        log::error(kTarget, "HTTP handler for {} failed: {}", request.path, e.what());
        reply = Reply::empty(500);
      }
    }
    // The body's temporary file goes before the reply does.
    request.body_file.reset();
    std::string().swap(request.body);

    if (reply.stream) {
      // An event stream: headers now, then messages and pings until the
      // client goes or the stream ends.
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
      if (ec || is_head) break;

      auto timer = std::make_shared<asio::steady_timer>(stream.get_executor());
      auto gone = std::make_shared<std::atomic<bool>>(false);
      // Watch the socket: a client that hangs up ends the stream at once, so
      // its subscription does not outlive it until the next ping.
      asio::co_spawn(stream.get_executor(),
                     [&stream, timer, gone]() -> awaitable<void> {
                       char sink[512];
                       error_code rec;
                       for (;;) {
                         co_await stream.socket().async_read_some(asio::buffer(sink),
                                                                  asio::redirect_error(asio::use_awaitable, rec));
                         if (rec) break;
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
        timer->expires_after(options.sse_ping_interval);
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
      error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream.socket().close(ignored);
      break;
    }

    auto res = to_wire(reply, version, keep_alive);
    if (is_head) {
      bhttp::response_serializer<bhttp::string_body> sr{res};
      co_await bhttp::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    } else {
      co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    }
    tracked.reset();
    if (ec) break;
    if (!keep_alive) {
      // Let the reply reach the client before closing over an unread body.
      error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      char sink[4096];
      std::size_t dropped = 0;
      stream.expires_after(std::chrono::seconds(2));
      while (dropped < kLingerLimit) {
        std::size_t n = co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        dropped += n;
      }
      break;
    }
  }
  error_code ignored;
  stream.socket().close(ignored);
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->port; }

void Server::stop() {
  if (impl_->stopped.exchange(true)) return;
  auto impl = impl_;
  asio::post(impl->acceptor.get_executor(), [impl] {
    error_code ignored;
    impl->acceptor.close(ignored);
  });
  std::lock_guard lock(impl->sockets_mutex);
  for (tcp::socket* s : impl->sockets) {
    asio::post(s->get_executor(), [s, impl] {
      std::lock_guard inner(impl->sockets_mutex);
      if (!impl->sockets.count(s)) return;
      error_code ignored;
      s->shutdown(tcp::socket::shutdown_both, ignored);
      s->close(ignored);
    });
  }
}

Result<std::unique_ptr<Server>> Server::start(asio::io_context& io, Router router, std::uint16_t port,
                                              ServerOptions options) {
  auto impl = std::make_shared<Impl>(io, std::move(router), std::move(options));
  error_code ec;
  tcp::resolver resolver(io);
  auto results = resolver.resolve("127.0.0.1", std::to_string(port), tcp::resolver::numeric_host, ec);
  if (ec) return qm::fail(ec.message());
  if (results.empty()) return qm::fail("could not resolve to any address");
  std::string last_error;
  bool bound = false;
  for (const auto& entry : results) {
    tcp::acceptor& a = impl->acceptor;
    error_code e;
    a.open(entry.endpoint().protocol(), e);
    if (!e) a.set_option(asio::socket_base::reuse_address(true), e);
    if (!e) a.bind(entry.endpoint(), e);
    if (!e) a.listen(asio::socket_base::max_listen_connections, e);
    if (!e) {
      // Nor the listening socket, which would keep the port after the daemon.
      ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC);
      bound = true;
      break;
    }
    last_error = e.message();
    error_code ignored;
    a.close(ignored);
  }
  if (!bound) return qm::fail(last_error);
  auto local = impl->acceptor.local_endpoint(ec);
  if (ec) {
    error_code ignored;
    impl->acceptor.close(ignored);
    return qm::fail(ec.message());
  }
  impl->port = local.port();
  asio::co_spawn(impl->acceptor.get_executor(), impl->accept_loop(), asio::detached);
  return std::unique_ptr<Server>(new Server(impl));
}

}  // namespace qm::http
