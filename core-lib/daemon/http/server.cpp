// The wire side of the local API: accept loop, one coroutine per connection,
// request parsing, the checks made before routing, body reading with limits,
// replies, HEAD, and event streams. Boost.Beast stays in this file and the
// two beside it that serve a connection (server_connection.cpp) and read a
// body (server_body.cpp); server_wire.h holds what they share.
#include "core-lib/daemon/http/server.h"

#include <fcntl.h>
#include <sys/resource.h>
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
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/http/server_wire.h"
#include "base/log.h"
#include "platform/port_owner.h"
#include "platform/temp_files.h"

namespace qm::http {

namespace wire {

namespace {
// Event loops of the server; as many as the daemon runs its runtime on.
constexpr unsigned kLaneCount = 4;
// How long a stopped server waits for its busy connections to end.
constexpr auto kStopWait = std::chrono::seconds(10);
// The connection limit where the process's descriptors are not limited, and
// the least it is where they are few.
constexpr std::size_t kConnectionsWithoutLimit = 16384;
constexpr std::size_t kFewestConnections = 16;
}  // namespace

Method method_of(bhttp::verb v) {
  switch (v) {
    case bhttp::verb::get:
      return Method::get;
    case bhttp::verb::head:
      return Method::head;
    case bhttp::verb::post:
      return Method::post;
    case bhttp::verb::put:
      return Method::put;
    case bhttp::verb::delete_:
      return Method::del;
    default:
      return Method::other;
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
  for (const auto& [wanted, shown] :
       {std::pair<std::string_view, std::string_view>{"host", "Host"}, {"origin", "Origin"}}) {
    std::size_t seen = 0;
    for (const auto& header : request.headers) seen += header.first == wanted ? 1 : 0;
    if (seen > 1) return std::string(shown);
  }
  return std::nullopt;
}
std::size_t connection_limit_for(std::size_t asked) {
  if (asked > 0) return asked;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kConnectionsWithoutLimit;
  return std::max<std::size_t>(static_cast<std::size_t>(files.rlim_cur) / 2, kFewestConnections);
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
}  // namespace wire

using namespace wire;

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
Lanes::Lanes() {
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kLaneCount);
  for (unsigned i = 0; i < count; ++i) lanes_.push_back(std::make_unique<asio::io_context>(1));
  for (auto& lane : lanes_) {
    std::thread([io = lane.get()] {
      auto work = asio::make_work_guard(*io);
      for (;;) {
        try {
          io->run();
          return;
        } catch (const std::exception& e) {
          log::error(kTarget, "HTTP server: a connection's step failed: {}", e.what());
        }
      }
    }).detach();
  }
}

Lanes& Lanes::shared() {
  // Never destroyed: connections may still be open when the process ends.
  static Lanes* lanes = new Lanes();
  return *lanes;
}

asio::io_context& Lanes::next() { return *lanes_[turn_.fetch_add(1, std::memory_order_relaxed) % lanes_.size()]; }

bool Lanes::on_a_lane() const {
  return std::any_of(lanes_.begin(), lanes_.end(),
                     [](const auto& lane) { return lane->get_executor().running_in_this_thread(); });
}

awaitable<void> Server::Impl::accept_loop() {
  auto self = shared_from_this();
  for (;;) {
    error_code ec;
    tcp::socket socket =
        co_await acceptor.async_accept(Lanes::shared().next(), asio::redirect_error(asio::use_awaitable, ec));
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
    {
      std::lock_guard lock(sockets_mutex);
      if (connections >= connection_limit) {
        log::warn_once(
            "http-connection-limit", kTarget,
            "HTTP server: {} connections are open, the most it serves at once; closing new ones until some end",
            connections);
        error_code ignored;
        socket.close(ignored);
        continue;
      }
      ++connections;
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve(std::move(socket)), asio::detached);
  }
}
Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  stop();
  // The handlers may use what the owner destroys next: wait until the last
  // connection's coroutine is done with them. Not on a server thread, which
  // would wait for itself; and not without end for a handler that hangs.
  if (Lanes::shared().on_a_lane()) return;
  std::unique_lock lock(impl_->sockets_mutex);
  if (!impl_->connections_done.wait_for(lock, kStopWait, [this] { return impl_->connections == 0; })) {
    log::warn(kTarget, "HTTP server: {} connection(s) still busy after the server stopped", impl_->connections);
  }
}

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
  auto impl = std::make_shared<Impl>(std::move(router), std::move(options));
  impl->connection_limit = connection_limit_for(impl->options.max_connections);
  error_code ec;
  tcp::resolver resolver(io);
  auto results = resolver.resolve(impl->options.address, std::to_string(port), tcp::resolver::numeric_host, ec);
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
