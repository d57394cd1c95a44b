// A round's own way to the API: a Unix socket that only that round's sandbox
// sees. Its connections are served by the same steps as the TCP port's,
// each request marked with the round it came from.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>

#include <optional>

#include "core-lib/daemon/http/server_wire.h"
#include "base/log.h"
#include "platform/port_owner.h"
#include "platform/unix_socket.h"
#include "core-lib/runtime/background.h"

namespace qm::http {

using namespace wire;

namespace {

using Local = asio::local::stream_protocol;

struct RoundSocket {
  RoundSocket(std::shared_ptr<Server::Impl> s, std::filesystem::path p, std::string r)
      : server(std::move(s)), acceptor(Lanes::shared().first()), path(std::move(p)), round(std::move(r)) {}
  std::shared_ptr<Server::Impl> server;
  Local::acceptor acceptor;
  std::filesystem::path path;
  std::string round;
  std::atomic<bool> closed{false};
};

// The serving steps take a tcp::socket: an accepted Unix connection is
// handed to them as one, the descriptor the same (they only read, write
// and close it). Done outside the accepting coroutine, in a plain frame.
std::optional<tcp::socket> carried_socket(Local::socket& socket) {
  error_code ec;
  const int fd = socket.release(ec);
  if (ec || fd < 0) return std::nullopt;
  std::optional<tcp::socket> carried(std::in_place, socket.get_executor());
  carried->assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::nullopt;
  }
  return carried;
}

awaitable<void> accept_round_connections(std::shared_ptr<RoundSocket> door) {
  Server::Impl& impl = *door->server;
  for (;;) {
    error_code ec;
    Local::socket socket =
        co_await door->acceptor.async_accept(Lanes::shared().next(), asio::redirect_error(asio::use_awaitable, ec));
    if (door->closed || impl.stopped) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
      log::warn_once("http-round-accept", kTarget, "HTTP server: accept on a round's socket failed: {}", ec.message());
      asio::steady_timer pause(door->acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    if (!platform::unix_peer_is_this_user(socket.native_handle())) {
      log::warn_once("http-round-other-user", kTarget,
                     "HTTP server: refused a connection from another user on a round's socket");
      socket.close(ec);
      continue;
    }
    {
      std::lock_guard lock(impl.sockets_mutex);
      if (impl.connections >= impl.connection_limit) {
        socket.close(ec);
        continue;
      }
      ++impl.connections;
    }
    auto executor = socket.get_executor();
    std::optional<tcp::socket> carried = carried_socket(socket);
    if (!carried) {
      std::lock_guard lock(impl.sockets_mutex);
      if (--impl.connections == 0) impl.connections_done.notify_all();
      continue;
    }
    asio::co_spawn(executor, impl.serve(std::move(*carried), door->round), asio::detached);
  }
}

}  // namespace

Result<std::shared_ptr<void>> Server::serve_round(const std::filesystem::path& path, std::string round) {
  auto door = std::make_shared<RoundSocket>(impl_, path, std::move(round));
  std::error_code removed;
  std::filesystem::remove(path, removed);  // one left by an earlier daemon
  // Bound by our own call, which takes a path of any length (Asio's
  // endpoint throws past a socket address's size); the socket's folder is
  // private already, and the socket is made so too.
  auto listener = platform::listen_unix_socket(path);
  if (!listener) return fail(listener.error().context("the round's socket could not be opened"));
  error_code ec;
  door->acceptor.assign(Local(), listener->get(), ec);
  if (ec) return fail(fmt::format("the round's socket {} could not be opened: {}", path.string(), ec.message()));
  listener->release();
  asio::co_spawn(door->acceptor.get_executor(), accept_round_connections(door),
                 runtime::LogFailure{"a round's socket"});
  // The handle closes the acceptor on its own loop and removes the file.
  std::shared_ptr<void> handle(nullptr, [door](void*) {
    door->closed = true;
    asio::post(door->acceptor.get_executor(), [door] {
      error_code ignored;
      door->acceptor.close(ignored);
    });
    std::error_code gone;
    std::filesystem::remove(door->path, gone);
  });
  return handle;
}

}  // namespace qm::http
