#include "core-lib/daemon/routes/listen_routes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/listen/listen_requests.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

// The status poll as a reply the server waits for without a thread of its
// own: each change to the requests wakes it for another look.
class ListenPollReply : public http::PendingReply {
 public:
  ListenPollReply(std::string id, const models::listen::WaitQuery& query) : poll_(std::move(id), query) {}
  ~ListenPollReply() override { on_ready({}); }

  std::optional<http::Reply> poll() override {
    auto answer = poll_.look();
    if (!answer) return std::nullopt;
    return json_value_reply(*answer);
  }
  void on_ready(std::function<void()> wake) override {
    if (slot_) {
      slot_->clear();
      poll_.changed().withdraw(slot_.get());
      slot_.reset();
    }
    if (!wake) return;
    slot_ = std::make_shared<Slot>(std::move(wake));
    if (poll_.changed().take_or_wait(slot_)) slot_->wake();
  }
  std::chrono::steady_clock::time_point deadline() const override { return poll_.deadline(); }

 private:
  // Woken by the notifier's thread, possibly just as the server replaces or
  // drops its wake: the wake is called at most once, and never once cleared.
  class Slot : public runtime::WaitSlot {
   public:
    explicit Slot(std::function<void()> wake) : wake_(std::move(wake)) {}
    void wake() override {
      std::function<void()> wake;
      {
        std::lock_guard lock(mutex_);
        wake.swap(wake_);
      }
      if (wake) wake();
    }
    void clear() {
      std::lock_guard lock(mutex_);
      wake_ = nullptr;
    }

   private:
    std::mutex mutex_;
    std::function<void()> wake_;
  };

  ListenStatusPoll poll_;
  std::shared_ptr<Slot> slot_;
};

// The registry is the process's own, so these need nothing of the context.
// None of them blocks: the status poll waits as a pending reply.
http::Endpoint listen_create(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::listen::CreateBody>(r);
            if (!body) return std::move(body.error());
            return json_value_reply(handle_listen(*body));
          },
          http::BodyUse::json};
}
http::Endpoint listen_pending(const HandlerContext&) {
  return {[](http::Request&) { return json_value_reply(handle_listen_pending()); }};
}
http::Endpoint listen_status(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
    auto query = http::read_query<models::listen::WaitQuery>(r);
    if (!query) return std::move(query.error());
    auto pending = std::make_shared<ListenPollReply>(std::string(r.param("id")), *query);
    // Most polls are answered by their first look.
    if (auto now = pending->poll()) return std::move(*now);
    http::Reply reply;
    reply.pending = std::move(pending);
    return reply;
  }};
}
http::Endpoint listen_started(const HandlerContext&) {
  return {[](http::Request& r) { return json_value_reply(handle_listen_started(r.param("id"))); }};
}
http::Endpoint listen_cancel(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
    auto query = http::read_query<models::listen::CancelQuery>(r);
    if (!query) return std::move(query.error());
    return json_value_reply(handle_listen_cancel(r.param("id"), *query));
  }};
}

constexpr RouteRow kListen[] = {
    {http::Method::post, "/listen", listen_create},
    {http::Method::get, models::routes::kListenPendingView.path, listen_pending},
    {http::Method::get, "/listen/:id", listen_status},
    {http::Method::post, models::routes::kListenStarted.path, listen_started},
    {http::Method::post, models::routes::kListenCancel.path, listen_cancel},
};

}  // namespace

std::span<const RouteRow> listen_routes() { return kListen; }

}  // namespace qm::daemon
