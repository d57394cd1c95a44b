#include "core-lib/daemon/state/state_source.h"

#include "core-lib/daemon/state/transcription_service.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core-lib/workers/vault_sync/vault_sync.h"

#include <mutex>

#include "core-lib/runtime/sync.h"

namespace qm::daemon {

namespace {

// A process-wide text /status reports, set and read from any thread.
class SharedText {
 public:
  void set(std::optional<std::string> text) {
    std::lock_guard guard(mutex_);
    text_ = std::move(text);
  }
  std::optional<std::string> get() {
    std::lock_guard guard(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};
// The folder the bootstrap declined to make a vault of.
SharedText& declined_folder_text() {
  static SharedText slot;
  return slot;
}
// The vault this daemon serves, as it started on it.
SharedText& served_vault_root() {
  static SharedText slot;
  return slot;
}

class ReceiverStream : public http::EventStream {
 public:
  explicit ReceiverStream(runtime::EventReceiver receiver) : receiver_(std::move(receiver)) {}
  ~ReceiverStream() override { withdraw(); }

  Poll poll(std::string& message) override {
    auto r = receiver_.try_recv();
    switch (r.kind) {
      case runtime::Received<runtime::EventPtr>::item:
        message = http::sse_message((*r.value)->event, runtime::event_json(**r.value));
        return Poll::message;
      case runtime::Received<runtime::EventPtr>::lagged:
        return Poll::lagged;
      case runtime::Received<runtime::EventPtr>::closed:
        return Poll::closed;
      case runtime::Received<runtime::EventPtr>::empty:
        break;
    }
    return Poll::empty;
  }

  void on_ready(std::function<void()> wake) override {
    withdraw();
    if (!wake) return;
    auto slot = std::make_shared<Slot>(std::move(wake));
    if (!receiver_.park(slot)) {
      slot->wake();
      return;
    }
    std::lock_guard lock(mutex_);
    parked_ = std::move(slot);
  }

 private:
  struct Slot : runtime::WaitSlot {
    explicit Slot(std::function<void()> fn) : fn(std::move(fn)) {}
    void wake() override {
      std::function<void()> f;
      {
        std::lock_guard lock(mutex);
        f = std::move(fn);
        fn = nullptr;
      }
      if (f) f();
    }
    std::mutex mutex;
    std::function<void()> fn;
  };
  void withdraw() {
    std::shared_ptr<Slot> old;
    {
      std::lock_guard lock(mutex_);
      old = std::move(parked_);
    }
    if (old) receiver_.unpark(old.get());
  }

  runtime::EventReceiver receiver_;
  std::mutex mutex_;
  std::shared_ptr<Slot> parked_;
};

}  // namespace

std::shared_ptr<http::EventStream> event_stream(runtime::EventReceiver receiver) {
  return std::make_shared<ReceiverStream>(std::move(receiver));
}

std::vector<std::string> StateStatusSource::worker_names() { return state_->worker_names.get(); }
bool StateStatusSource::workers_running() { return state_->workers_running.load(); }
bool StateStatusSource::vlm_circuit_open() { return state_->vlm_circuit_open.load(); }
std::optional<std::string> StateStatusSource::vlm_circuit_reason() {
  return *state_->vlm_circuit_reason.blocking_read();
}
bool StateStatusSource::swiftlm_warming() { return state_->swiftlm_warming.load(); }

std::optional<std::uint64_t> StateStatusSource::gpu_pending_items() {
  auto scheduler = state_->gpu_scheduler.blocking_read();
  if (!*scheduler) return std::nullopt;
  return (*scheduler)->counts().queue_size;
}

bool StateStatusSource::transcription_active() {
  return state_->transcription_active && state_->transcription_active->load();
}
std::uint64_t StateStatusSource::dispatch_heartbeat_secs() { return state_->gpu_heartbeat.load(); }
std::optional<std::string> StateStatusSource::startup_stage() { return *state_->startup_stage.blocking_read(); }

EngineFacts StateStatusSource::engine() {
  std::shared_ptr<TranscriptionService> service = *state_->transcription_service.blocking_read();
  if (!service) return EngineFacts{};
  return engine_facts(*service);
}

std::optional<models::VaultSyncSnapshot> StateStatusSource::vault_sync() { return vault_sync::read_sync_snapshot(); }
std::optional<std::string> StateStatusSource::declined_vault_folder() { return shared_status_text(); }
std::optional<std::string> StateStatusSource::photos_access() { return std::nullopt; }
bool StateStatusSource::setup_held() { return state_->setup_held.load(); }

void set_served_vault(std::string root) {
  served_vault_root().set(root.empty() ? std::nullopt : std::optional<std::string>(std::move(root)));
}

std::optional<std::string> StateStatusSource::served_vault() { return served_vault_root().get(); }

std::shared_ptr<http::EventStream> StateStatusSource::subscribe_events() { return event_stream(state_->subscribe()); }

void set_shared_status_text(std::string text) { declined_folder_text().set(std::move(text)); }

std::optional<std::string> shared_status_text() { return declined_folder_text().get(); }

}  // namespace qm::daemon
