#include "desktop-app/spoken/progress_relay.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/event_bus.h"
#include "base/http_client.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/watchdog.h"
#include "desktop-app/spoken/listen_window.h"

namespace qm::desktop {

// The latest entry of each asset. A damaged lock: the relay drops what it
// got, readers see an empty table. Process-wide with the relay that fills
// it, which is the shells' event feed (one for the process, started with the
// first shell), and never freed, since the relay's thread runs to the end.
GuardedState<ProgressTable>& progress_table() {
  static auto* table = new GuardedState<ProgressTable>();
  return *table;
}

namespace {

std::optional<std::string> text_of(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->as_string().view());
}

void log_stream_end(const std::string& failure) {
  const std::string text = "progress stream ended: " + failure;
  if (base::should_log_again("progress", text)) append_app_log("live", text);
}

}  // namespace

void take_pending_listen_requests(std::uint16_t port, Shell& shell) {
  const auto& route = models::routes::kListenPendingView;
  auto text = daemon_get_within(port, route.path, route.limit);
  if (!text) return;
  auto view = reply_record<models::ListenPendingView>(parsed_reply(*text, route.path), route.path);
  if (!view) return;
  for (const models::ListenRequest& request : view->pending)
    take_listen_request(shell_listen_ops(shell), codec::to_json_value(request));
}

GuardedState<ProgressTable>::Held lock_progress_table() { return progress_table().lock(); }

std::optional<ProgressEntry> progress_entry_of(std::string_view file_path) {
  auto held = lock_progress_table();
  if (held.damaged()) return std::nullopt;
  auto it = held->find(file_path);
  if (it == held->end()) return std::nullopt;
  return it->second;
}

namespace {
std::atomic<std::uint64_t> table_stores{0};
}  // namespace

void store_progress_entry(ProgressEntry entry) {
  auto held = lock_progress_table();
  if (held.damaged()) return;
  std::string key = entry.file_path;
  held->insert_or_assign(std::move(key), std::move(entry));
  table_stores.fetch_add(1, std::memory_order_release);
}

std::uint64_t progress_table_stores() { return table_stores.load(std::memory_order_acquire); }

void relay_progress_line(std::string_view line, Shell& shell) {
  if (line.size() < 5 || !line.starts_with("data:")) return;
  auto value = json::parse(base::trim(line.substr(5)));
  if (!value || !value->is_object()) return;
  const auto name = text_of(*value, "event");
  if (!name) return;
  if (*name == "asset-status-updated") {
    const json::Value* payload = value->find("payload");
    if (payload != nullptr && payload->is_object()) {
      if (auto progress = codec::read_from_value<models::AssetProgress>(*payload)) {
        ProgressEntry entry{std::move(*progress), std::nullopt, {}};
        entry.item_type = text_of(*payload, "item_type");
        entry.received_at = std::chrono::steady_clock::now();
        store_progress_entry(std::move(entry));
      }
    }
  }
  // A listen request for the person: the listen window answers it.
  if (*name == "listen-requested" || *name == "listen-closed") {
    const json::Value* payload = value->find("payload");
    if (payload == nullptr || !payload->is_object()) return;
    if (*name == "listen-requested") {
      take_listen_request(shell_listen_ops(shell), *payload);
    } else if (auto id = text_of(*payload, "id")) {
      drop_listen_request(shell_listen_ops(shell), *id);
    }
    return;
  }
  // The tray's badge counts the cards again, without waiting for the
  // watchdog's next pass.
  if (*name == "questions-changed") watchdog::note_cards_changed();
  // The page is told only which change happened: a screen it concerns asks
  // for what it shows (the progress of an asset is in the table above).
  for (std::string_view relayed : kRelayedEvents) {
    if (*name == relayed) {
      shell.emit("progress:changed", json::to_text(json::Value(relayed)));
      return;
    }
  }
}

ProgressRelay::ProgressRelay(Shell& shell, std::function<std::optional<std::uint16_t>()> port_of,
                             std::chrono::milliseconds retry)
    : shell_(shell), port_of_(std::move(port_of)), retry_(retry), thread_([this] { loop(); }) {}

ProgressRelay::~ProgressRelay() {
  {
    std::lock_guard held(mutex_);
    stop_ = true;
    if (reading_ != nullptr) reading_->wake();
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressRelay::pause() {
  std::unique_lock held(mutex_);
  stopped_.wait_for(held, retry_, [this] { return stop_; });
}

void ProgressRelay::loop() {
  ::pthread_setname_np(::pthread_self(), "progress-relay");
  base::HttpClient client;
  const auto stopped = [this] {
    std::lock_guard held(mutex_);
    return stop_;
  };
  while (!stopped()) {
    const auto port = port_of_();
    if (!port) {
      pause();
      continue;
    }
    const std::string url = daemon_url(*port, models::routes::kProgressStream.path);
    auto response = client.send(base::HttpRequest::get(url));
    if (!response) {
      log_stream_end(url + ": Connection Failed: " + response.error().display());
      pause();
      continue;
    }
    if (response->status() >= 400) {
      log_stream_end(url + ": status code " + std::to_string(response->status()));
      pause();
      continue;
    }
    // Requests made while no stream was followed are listed by the daemon;
    // the stream brings every later one.
    take_pending_listen_requests(*port, shell_);
    // So are the words that cards changed: the badge is counted again.
    watchdog::note_cards_changed();
    {
      std::lock_guard held(mutex_);
      if (stop_) break;
      reading_ = &*response;
    }
    std::string pending;
    // The wait has no limit: the stream's own lines, its end and a stop
    // (which wakes it) are all that end it.
    while (true) {
      auto piece = response->next_piece();
      if (!piece) {
        log_stream_end(piece.error().display());
        break;
      }
      if (piece->kind == base::BodyPiece::Kind::end) break;
      if (piece->kind == base::BodyPiece::Kind::waited) {
        if (stopped()) break;
        continue;
      }
      pending.append(piece->data);
      std::size_t start = 0;
      for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string_view line(pending.data() + start, nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        relay_progress_line(line, shell_);
      }
      pending.erase(0, start);
      // A line longer than any event the daemon sends is dropped, so an
      // endless line cannot grow the buffer without bound.
      if (pending.size() > 8u * 1024u * 1024u) pending.clear();
    }
    {
      std::lock_guard held(mutex_);
      reading_ = nullptr;
    }
    pause();
  }
}

// One relay for the process, bound to the first shell that asks: it is the
// shells' feed of the daemon's events, and its thread runs to the end.
void ensure_progress_relay(Shell& shell) {
  static std::once_flag once;
  std::call_once(once, [&shell] {
    static auto* relay = new ProgressRelay(shell, [] { return app_read_daemon_port(vault_root_dir()); });
    (void)relay;
  });
}

}  // namespace qm::desktop
