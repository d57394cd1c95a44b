// A reply whose body is made while it is sent (Reply::body_maker): the maker
// runs on the blocking pool and writes into a small buffer; each full buffer
// goes to the socket through the connection's own loop, which alone touches
// the socket, while the maker fills the next one. The maker never waits
// longer than the stall time-out for the client to take a buffer.
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "core-lib/daemon/http/server_wire.h"
#include "base/log.h"

namespace qm::http::wire {

namespace {

// What the maker's thread hands back to the connection's loop.
struct MadeBody {
  enum class Outcome {
    whole,  // nothing went out: `reply` is sent as any reply
    sent,   // the body went out in chunks, its last chunk included
    cut,    // the body went out in part: the connection ends
  };
  Outcome outcome = Outcome::whole;
  Reply reply;
  // The length of the body a HEAD request was answered without.
  std::optional<std::uint64_t> head_length;
};

std::string head_text(const Reply& reply, unsigned version, bool keep_alive, bool chunked) {
  bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(reply.status), version};
  for (const auto& [name, value] : reply.headers) res.insert(name, value);
  res.keep_alive(keep_alive);
  if (chunked) res.chunked(true);
  std::ostringstream out;
  out << res.base();
  return std::move(out).str();
}

class SocketBodyWriter final : public BodyWriter {
 public:
  SocketBodyWriter(Stream& stream, std::string head, bool chunked, bool head_only, std::chrono::milliseconds stall)
      : stream_(stream), head_(std::move(head)), chunked_(chunked), head_only_(head_only), stall_(stall) {
    fill_.reserve(kChunk);
  }
  SocketBodyWriter(const SocketBodyWriter&) = delete;
  SocketBodyWriter& operator=(const SocketBodyWriter&) = delete;
  // A write still on its way refers to this writer's buffer.
  ~SocketBodyWriter() override { (void)wait_idle(); }

  bool write(std::string_view bytes) override {
    if (cut_) return false;
    length_ += bytes.size();
    if (head_only_) return true;
    fill_.append(bytes);
    if (fill_.size() >= kChunk) return send(false);
    return true;
  }
  bool committed() const override { return committed_; }
  void discard() override {
    if (committed_) return;
    fill_.clear();
    length_ = 0;
  }

  // Sends what is left and the last chunk; false when the reply was cut.
  bool finish() { return send(true) && wait_idle(); }
  // Ends the connection before the body's end.
  void cut() {
    (void)wait_idle();
    cut_socket();
  }
  std::string take_buffered() { return std::move(fill_); }
  // Of the whole body written, sent or not.
  std::uint64_t length() const { return length_; }

 private:
  bool send(bool last) {
    if (!wait_idle()) return false;
    out_.clear();
    if (!committed_) {
      out_ = head_;
      committed_ = true;
    }
    if (chunked_) {
      if (!fill_.empty()) {
        char size[24];
        const int n = std::snprintf(size, sizeof size, "%zx\r\n", fill_.size());
        out_.append(size, static_cast<std::size_t>(n));
        out_ += fill_;
        out_ += "\r\n";
      }
      if (last) out_ += "0\r\n\r\n";
    } else {
      out_ += fill_;
    }
    fill_.clear();
    {
      std::lock_guard lock(mutex_);
      busy_ = true;
    }
    asio::post(stream_.get_executor(), [this] {
      asio::async_write(stream_.socket(), asio::buffer(out_), [this](error_code ec, std::size_t) {
        std::lock_guard lock(mutex_);
        busy_ = false;
        if (ec) failed_ = true;
        done_.notify_all();
      });
    });
    return true;
  }

  // Waits for the write on its way; false, and the connection cut, when the
  // client took none of it within the stall time-out or the write failed.
  bool wait_idle() {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, stall_, [this] { return !busy_; })) {
      lock.unlock();
      cut_socket();
      lock.lock();
      done_.wait(lock, [this] { return !busy_; });
      return false;
    }
    if (failed_) cut_ = true;
    return !cut_;
  }

  // Shuts the socket from its own loop (which ends a write on its way) and
  // waits until that is done, while the connection still owns the socket.
  // Its close then resets the connection: the bytes queued to a client that
  // stopped reading are dropped, where a graceful close would keep the
  // connection up behind them for as long as the kernel retries.
  void cut_socket() {
    cut_ = true;
    bool shut = false;
    asio::post(stream_.get_executor(), [this, &shut] {
      error_code ignored;
      stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
      stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream_.socket().cancel(ignored);
      std::lock_guard lock(mutex_);
      shut = true;
      done_.notify_all();
    });
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return shut; });
  }

  Stream& stream_;
  std::string head_;
  const bool chunked_;
  const bool head_only_;
  const std::chrono::milliseconds stall_;
  std::string fill_;  // being written by the maker
  std::string out_;   // on its way to the socket
  std::uint64_t length_ = 0;
  bool committed_ = false;
  bool cut_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
  bool busy_ = false;
  bool failed_ = false;
};

}  // namespace

awaitable<bool> send_made_body(Server::Impl& impl, Stream& stream, Reply& reply, unsigned version, bool keep_alive,
                               bool is_head) {
  // A client of HTTP/1.0 reads no chunks: its body ends with the connection.
  const bool chunked = version >= 11;
  if (!chunked) keep_alive = false;
  BodyMaker maker = std::move(reply.body_maker);
  std::string head = head_text(reply, version, keep_alive, chunked);
  const std::chrono::milliseconds stall = impl.options.stalled_body_timeout;
  MadeBody made;
  try {
    made = co_await asio::co_spawn(
        impl.blocking_pool().get_executor(),
        [&]() -> awaitable<MadeBody> {
          MadeBody out;
          SocketBodyWriter writer(stream, std::move(head), chunked, is_head, stall);
          std::optional<Reply> failure = maker(writer);
          // What the maker held is let go before the last of the body goes out.
          maker = nullptr;
          if (failure && !writer.committed()) {
            out.reply = std::move(*failure);
          } else if (failure) {
            writer.cut();
            out.outcome = MadeBody::Outcome::cut;
          } else if (!writer.committed()) {
            out.reply = std::move(reply);
            out.reply.body = writer.take_buffered();
            if (is_head) out.head_length = writer.length();
          } else {
            out.outcome = writer.finish() ? MadeBody::Outcome::sent : MadeBody::Outcome::cut;
          }
          co_return out;
        },
        asio::use_awaitable);
  } catch (const std::exception& e) {
    log::error(kTarget, "HTTP reply body failed: {}", e.what());
    co_return false;
  }
  if (made.outcome == MadeBody::Outcome::cut) co_return false;
  if (made.outcome == MadeBody::Outcome::sent) co_return keep_alive;

  // The whole body in hand: sent with its Content-Length like any reply.
  bhttp::response<bhttp::string_body> res;
  res.version(version);
  res.result(made.reply.status);
  for (auto& [name, value] : made.reply.headers) res.insert(name, value);
  res.body() = std::move(made.reply.body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  error_code ec;
  bhttp::response_serializer<bhttp::string_body> sr{res};
  if (is_head) {
    if (made.head_length) res.content_length(*made.head_length);
    co_await bhttp::async_write_header(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await bhttp::async_write(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return !ec && keep_alive;
}

}  // namespace qm::http::wire
