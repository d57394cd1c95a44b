// Server-sent events: the one writer of event streams (GET /progress, and any
// later route that streams). A handler answers with a Reply whose `stream` is
// an EventStream; the server sends "text/event-stream" with
// "cache-control: no-cache", writes each message as it comes, and writes the
// comment ": ping" after an idle interval (15 s unless the server is told
// otherwise) without a message.
//
// An EventStream is one subscription seen from the writer: poll() takes what
// is ready without waiting, on_ready() asks to be woken when poll may have
// more. A source that fell behind says so (lagged) and the writer polls again;
// nothing is written for the lost messages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm::http {

inline constexpr std::string_view kSsePing = ": ping\n\n";

class EventStream {
 public:
  enum class Poll { message, lagged, empty, closed };
  virtual ~EventStream() = default;
  // `message` receives one whole message text (sse_message) on Poll::message.
  virtual Poll poll(std::string& message) = 0;
  // Calls `wake` once, from any thread, when poll may have something new; at
  // once when it already has. A later call replaces an earlier wake.
  virtual void on_ready(std::function<void()> wake) = 0;
};

// "event: <name>\ndata: <data>\n\n"; `data` must hold no line break.
std::string sse_message(std::string_view name, std::string_view data);

}  // namespace qm::http
