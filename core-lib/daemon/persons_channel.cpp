#include "core-lib/daemon/persons_channel.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "codec/json_reader.h"
#include "core-lib/daemon/state/api_failure.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "platform/folders.h"
#include "platform/unix_socket.h"
#include "core-lib/runtime/background.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::daemon {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Local = asio::local::stream_protocol;

constexpr std::string_view kPersonsChannelLog = "quillmoor::daemon::persons_channel";

std::string reply_line(const json::Value& reply) { return json::to_text(reply) + "\n"; }

runtime::Task<> serve_connection(Local::socket socket, std::shared_ptr<ChannelAnswerer> answer) {
  const std::optional<uid_t> peer = platform::socket_peer_uid(socket.native_handle());
  boost::system::error_code ec;
  if (!peer || *peer != ::geteuid()) {
    log::warn(kPersonsChannelLog, "person's channel: refused a connection from user {}",
              peer ? std::to_string(*peer) : std::string("unknown"));
    const std::string refused = reply_line(api_failure(std::string(kOtherUserRefusal)));
    co_await asio::async_write(socket, asio::buffer(refused), asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  std::string pending;
  for (;;) {
    const std::size_t n =
        co_await asio::async_read_until(socket, asio::dynamic_buffer(pending, kPersonsChannelLineLimit), '\n',
                                        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // closed, or a line over the limit
    std::string line = pending.substr(0, n - 1);
    pending.erase(0, n);
    auto work = [answer, line = std::move(line)]() -> std::string {
      auto request = json::parse(line);
      if (!request || !request->is_object()) return reply_line(api_failure("a request is one JSON object per line"));
      return reply_line((*answer)(*request));
    };
    Result<std::string> replied = co_await runtime::run_blocking(std::move(work));
    const std::string out = replied ? std::move(*replied) : reply_line(api_failure(replied.error().display()));
    co_await asio::async_write(socket, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

// The acceptor lives as long as the loop that waits on it, which may
// resume once more after the channel was stopped and dropped. It is only
// touched on its strand: closing it from the stopping thread while the
// loop's accept completes would race.
struct Listening {
  explicit Listening(asio::io_context& io) : acceptor(asio::make_strand(io)) {}
  Local::acceptor acceptor;
  // Whether a loop waits on the acceptor: none until it is first open.
  bool accepting = false;
};

runtime::Task<> accept_loop(std::shared_ptr<Listening> listening, std::shared_ptr<ChannelAnswerer> answer) {
  for (;;) {
    boost::system::error_code ec;
    Local::socket socket = co_await listening->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!listening->acceptor.is_open()) {
        listening->accepting = false;
        co_return;
      }
      continue;
    }
    asio::co_spawn(listening->acceptor.get_executor(), serve_connection(std::move(socket), answer),
                   runtime::LogFailure{"a connection of the person's channel"});
  }
}

// A socket file as the file system knows it. The listening socket holds
// its file's inode for as long as it listens, so no other file is given the
// same pair meanwhile: a path that shows it names this channel's socket.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool names(const struct stat& st) const { return S_ISSOCK(st.st_mode) && st.st_dev == dev && st.st_ino == ino; }
};

// A socket listening at `path`, and the file it made there.
struct BoundSocket {
  platform::Fd fd;
  FileId file;
};

// Bound by our own call: Asio's endpoint throws on a path longer than a
// socket's address, and a config folder under a long HOME is one.
Result<BoundSocket> bind_channel(const fs::path& path) {
  auto listener = platform::listen_unix_socket(path);
  if (!listener) return fail(listener.error().context("cannot serve the person's channel"));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
    return fail("cannot serve the person's channel: " + path.string() + " is gone as soon as it was made");
  return BoundSocket{std::move(*listener), FileId{st.st_dev, st.st_ino}};
}

class ServedChannel final : public PersonsChannel {
 public:
  ServedChannel(asio::io_context& io, fs::path path, ChannelAnswerer answer)
      : listening_(std::make_shared<Listening>(io)),
        answer_(std::make_shared<ChannelAnswerer>(std::move(answer))),
        path_(std::move(path)) {}
  ~ServedChannel() override { stop(); }

  // The start's own steps: the folders made, a socket an earlier daemon
  // left replaced, anything else in the way a failure.
  Result<void> open() {
    if (auto made = make_folders(); !made) return made;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
      // A socket left by an earlier daemon (killed, or of another vault of
      // this user) gives way to this one.
      if (!S_ISSOCK(st.st_mode)) return fail(path_.string() + " is in the way of the person's channel: not a socket");
      if (::unlink(path_.c_str()) != 0)
        return fail(Error::from_errno(errno).context("cannot replace " + path_.string()));
    }
    auto bound = bind_channel(path_);
    if (!bound) return fail(bound.error());
    boost::system::error_code ec;
    listening_->acceptor.assign(Local(), bound->fd.get(), ec);
    if (ec) {
      ::unlink(path_.c_str());  // the socket just made, which nothing will serve
      return fail("cannot serve the person's channel at " + path_.string() + ": " + ec.message());
    }
    bound->fd.release();
    std::lock_guard hold(lock_);
    file_ = bound->file;
    // Not touched on the strand: nothing runs there before this loop.
    listening_->accepting = true;
    asio::co_spawn(listening_->acceptor.get_executor(), accept_loop(listening_, answer_),
                   runtime::LogFailure{"the person's channel"});
    return {};
  }

  // A start that failed is said once; the looks after it say only a new
  // reason, and when the channel is served.
  void not_served_at_start(const Error& why) {
    std::lock_guard hold(lock_);
    refuse(why);
  }

  void stop() override {
    std::lock_guard hold(lock_);
    if (stopped_) return;
    stopped_ = true;
    asio::post(listening_->acceptor.get_executor(), [listening = listening_] {
      boost::system::error_code ec;
      listening->acceptor.close(ec);
    });
    // The name goes at once: a request from now on finds no channel. A
    // socket another daemon has put there since is that daemon's channel.
    struct stat st {};
    if (file_ && ::lstat(path_.c_str(), &st) == 0 && file_->names(st)) ::unlink(path_.c_str());
  }

  void keep_reachable() override {
    std::lock_guard hold(lock_);
    if (stopped_) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
      // Ours, or another's to keep: a later daemon's channel, or something
      // put in its way, which the next daemon's start reports.
      if (file_ && file_->names(st)) refused_.clear();
      return;
    }
    if (errno != ENOENT && errno != ENOTDIR)
      return refuse(Error::from_errno(errno).context("cannot inspect " + path_.string()));
    // The same folders as at the start: made private, and none taken that
    // is a file, a link to another's or another user's own.
    if (auto made = make_folders(); !made) return refuse(made.error());
    auto bound = bind_channel(path_);
    if (!bound) return refuse(bound.error());
    const bool again = file_.has_value();
    file_ = bound->file;
    refused_.clear();
    listen_on(std::move(bound->fd));
    log::info(kPersonsChannelLog, "The person's channel listens{} at {}", again ? " again" : "",
              log::quoted(path_.native()));
  }

 private:
  Result<void> make_folders() const {
    if (auto made = platform::make_private_folders(path_.parent_path()); !made)
      return fail(made.error().context("cannot make the folder of the person's channel"));
    return {};
  }

  // The acceptor is the loop's, touched on its strand: closed there, the
  // accept it waits on ends, and the loop finds it open again on the new
  // socket; a channel whose start failed has no loop yet, and gets its
  // first. Queued before any stop's close, which then closes the new one.
  void listen_on(platform::Fd socket) {
    auto fd = std::make_shared<platform::Fd>(std::move(socket));
    asio::post(listening_->acceptor.get_executor(), [listening = listening_, answer = answer_, fd, path = path_] {
      boost::system::error_code ec;
      listening->acceptor.close(ec);
      listening->acceptor.assign(Local(), fd->get(), ec);
      if (ec) {
        log::warn(kPersonsChannelLog, "The person's channel is not served again at {}: {}", log::quoted(path.native()),
                  ec.message());
        return;
      }
      fd->release();
      if (listening->accepting) return;
      listening->accepting = true;
      asio::co_spawn(listening->acceptor.get_executor(), accept_loop(listening, answer),
                     runtime::LogFailure{"the person's channel"});
    });
  }

  // Each reason once, until the channel is reachable again: every look
  // meets the same refusal again and again.
  void refuse(const Error& why) {
    const std::string text = why.display();
    if (text == refused_) return;
    refused_ = text;
    log::warn(kPersonsChannelLog, "The person's channel is not served{}: {}", file_ ? " again" : "", text);
  }

  std::shared_ptr<Listening> listening_;
  std::shared_ptr<ChannelAnswerer> answer_;
  fs::path path_;
  std::mutex lock_;
  // The socket file this channel made last; none until it is bound.
  std::optional<FileId> file_;
  std::string refused_;
  bool stopped_ = false;
};

}  // namespace

std::optional<fs::path> persons_channel_path() {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / kPersonsChannelFile;
}

Result<std::unique_ptr<PersonsChannel>> start_persons_channel(asio::io_context& io, const fs::path& path,
                                                              ChannelAnswerer answer) {
  auto channel = std::make_unique<ServedChannel>(io, path, std::move(answer));
  if (auto opened = channel->open(); !opened) return fail(opened.error());
  return std::unique_ptr<PersonsChannel>(std::move(channel));
}

std::unique_ptr<PersonsChannel> serve_persons_channel(asio::io_context& io, const fs::path& path,
                                                      ChannelAnswerer answer) {
  auto channel = std::make_unique<ServedChannel>(io, path, std::move(answer));
  if (auto opened = channel->open(); !opened)
    channel->not_served_at_start(opened.error());
  else
    log::info(kPersonsChannelLog, "The person's channel listens at {}", log::quoted(path.native()));
  return channel;
}

Result<json::Value> ask_persons_channel(const json::Value& request, std::optional<fs::path> path,
                                        std::chrono::milliseconds timeout) {
  if (!path) path = persons_channel_path();
  if (!path) return fail("no configuration folder, so no person's channel");
  std::error_code ec;
  if (!fs::exists(*path, ec))
    return fail("the daemon is not running for this user (no " + path->string() + "); start it with `app start`");
  auto line = platform::unix_socket_exchange(*path, json::to_text(request), timeout);
  if (!line) {
    // A socket left by a daemon that ended without removing it (killed, the
    // computer stopped): nothing listens there, which is a daemon not
    // running, with the way on.
    const Error* cause = line.error().cause();
    if (cause != nullptr && (cause->os_error() == ECONNREFUSED || cause->os_error() == ENOENT))
      return fail("the daemon is not running for this user (nothing answers on " + path->string() +
                  "); start it with `app start`");
    return fail(line.error());
  }
  auto reply = json::parse(*line);
  if (!reply || !reply->is_object()) return fail("the person's channel answered with no JSON object");
  return std::move(*reply);
}

}  // namespace qm::daemon
