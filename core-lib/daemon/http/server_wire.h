// What the HTTP server's files share: the server's state, the stream and
// parser of a connection, the server's limits and the steps a connection is
// served with. Only the server's own files include it: it brings in Asio and
// Beast, which no header others include may.
#pragma once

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
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/http/router.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/runtime/async.h"
#include "platform/error.h"

namespace qm::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;

namespace wire {

inline constexpr std::string_view kTarget = "quillmoor::daemon::server";
inline constexpr std::size_t kHeaderLimit = 16 * 1024;
inline constexpr std::size_t kChunk = 64 * 1024;
// What a connection may hold read and not yet parsed: a request's head, a
// chunk's header line, a piece of body. The parser bounds the head alone;
// this bounds a chunk's extensions too, which otherwise grew the buffer
// with every byte sent.
inline constexpr std::size_t kReadBufferLimit = 1024 * 1024;
// Connections from other users of the machine served (with their refusal) at
// once; more are closed as soon as they are accepted.
inline constexpr std::size_t kOtherUserConnections = 8;
// An unread body up to this size is read and dropped so the connection can
// serve the next request; a larger one ends the connection after the reply.
inline constexpr std::uint64_t kDrainLimit = kDefaultBodyLimit;
// After a reply that leaves a body unread, up to this much of it is read and
// dropped before the connection closes, so the client can read the reply
// instead of a reset.
inline constexpr std::size_t kLingerLimit = 16 * 1024 * 1024;

Method method_of(bhttp::verb v);
bool iequals(std::string_view a, std::string_view b);
std::string lower(std::string_view s);
// A private temporary file for a large body; removed with the request.
Result<std::shared_ptr<BodyFile>> open_body_file();
// A Transfer-Encoding this server does not read (anything but chunked alone).
std::optional<std::string> unsupported_transfer_coding(const Request& request);
// The name of a header that names the caller and came more than once.
std::optional<std::string> repeated_header(const Request& request);
bool write_all(int fd, const char* data, std::size_t size);
// The most connections served at once: `asked`, or with 0 half the file
// descriptors the process may open.
std::size_t connection_limit_for(std::size_t asked);

using Stream = beast::tcp_stream;
using Parser = bhttp::request_parser<bhttp::buffer_body>;
struct BodyOutcome {
  bool complete = false;  // the whole body was read (the connection may go on)
  bool connection_lost = false;
};
// Reads the rest of the body into `request` within `limit`, keeping it in
// memory up to the default limit and in a temporary file beyond.
awaitable<BodyOutcome> read_body(Stream& stream, beast::flat_buffer& buffer, Parser& parser, Request& request,
                                 std::uint64_t limit, std::chrono::milliseconds timeout);
// Reads and drops a body nobody reads; false when it is too large or broken.
awaitable<bool> drain_body(Stream& stream, beast::flat_buffer& buffer, Parser& parser,
                           std::chrono::milliseconds timeout);

}  // namespace wire

namespace wire {
// Sends a reply whose body is made as it is sent (Reply::body_maker), the
// maker on the server's blocking pool; true when the connection may serve
// another request.
awaitable<bool> send_made_body(Server::Impl& impl, Stream& stream, Reply& reply, unsigned version, bool keep_alive,
                               bool is_head);
}  // namespace wire

// The server's event loops: a few single-threaded io_contexts, each run by
// its own thread for the life of the process. A connection lives on one of
// them from accept to close, so its reads, handler and writes run on one
// thread with no lock, no strand and no hand-over to another thread; the
// loops never end, so no completion can arrive at one that is gone.
class Lanes {
 public:
  static Lanes& shared();
  // The loop that takes the next connection, in turn.
  asio::io_context& next();
  asio::io_context& first() { return *lanes_.front(); }
  // Whether the calling thread runs one of the loops.
  bool on_a_lane() const;

 private:
  Lanes();
  std::vector<std::unique_ptr<asio::io_context>> lanes_;
  std::atomic<std::size_t> turn_{0};
};

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(Router r, ServerOptions o) : acceptor(Lanes::shared().first()), router(std::move(r)), options(std::move(o)) {}

  tcp::acceptor acceptor;
  Router router;
  ServerOptions options;
  // The pool of blocking handlers, started by the first request that needs
  // it: its many threads would otherwise all start before the listener
  // answers, and most runs of a server (and most tests) never use them.
  std::once_flag pool_started;
  // Its threads hand back what a large reply freed once they are idle.
  std::unique_ptr<runtime::IdleReleasingPool> pool;
  runtime::IdleReleasingPool& blocking_pool() {
    std::call_once(pool_started, [this] {
      pool = std::make_unique<runtime::IdleReleasingPool>(std::max(1u, options.blocking_threads));
    });
    return *pool;
  }
  std::uint16_t port = 0;
  std::atomic<bool> stopped{false};
  std::mutex sockets_mutex;
  std::set<tcp::socket*> sockets;
  // Connections being served, counted down as each one's coroutine ends, so
  // that the server's owner can wait until no handler of its runs.
  std::size_t connections = 0;
  std::condition_variable connections_done;
  // The most connections served at once (ServerOptions::max_connections
  // worked out).
  std::size_t connection_limit = 0;
  // Connections from another user of the machine open now.
  std::atomic<std::size_t> other_user_connections{0};

  awaitable<void> accept_loop();
  // `round`: the connection came through that round's own socket
  // (round_socket.cpp), carried in a TCP socket object that is only read,
  // written, shut down and closed.
  awaitable<void> serve(tcp::socket socket, std::optional<std::string> round = std::nullopt);
};

}  // namespace qm::http
