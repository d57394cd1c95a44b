#include "core-lib/daemon/http/job_stream.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "codec/json_writer.h"

namespace qm::http {

struct JobStreamState {
  std::mutex mutex;
  std::deque<std::string> queued;
  std::size_t senders = 0;
  bool reader_gone = false;
  std::function<void()> wake;

  // Takes the wake-up out under the lock; the caller calls it after.
  std::function<void()> take_wake() {
    std::function<void()> w;
    std::swap(w, wake);
    return w;
  }
};

namespace {

class JobEventStream : public EventStream {
 public:
  explicit JobEventStream(std::shared_ptr<JobStreamState> state) : state_(std::move(state)) {}
  ~JobEventStream() override {
    std::lock_guard lock(state_->mutex);
    state_->reader_gone = true;
    state_->queued.clear();
    state_->wake = nullptr;
  }

  Poll poll(std::string& message) override {
    std::lock_guard lock(state_->mutex);
    if (!state_->queued.empty()) {
      message = std::move(state_->queued.front());
      state_->queued.pop_front();
      return Poll::message;
    }
    return state_->senders == 0 ? Poll::closed : Poll::empty;
  }

  void on_ready(std::function<void()> wake) override {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->queued.empty() && state_->senders > 0) {
        state_->wake = std::move(wake);
        return;
      }
      state_->wake = nullptr;
    }
    if (wake) wake();
  }

 private:
  std::shared_ptr<JobStreamState> state_;
};

}  // namespace

JobSink::JobSink(std::shared_ptr<JobStreamState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

JobSink::JobSink(const JobSink& other) : JobSink(other.state_) {}

JobSink::~JobSink() {
  if (!state_) return;  // moved from
  std::function<void()> wake;
  {
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) wake = state_->take_wake();
  }
  if (wake) wake();
}

std::string job_stream_message(const json::Value& object) {
  std::string name = "progress";
  if (object.is_object()) {
    const auto& o = object.as_object();
    if (auto it = o.find("type"); it != o.end() && it->second.is_string()) name = it->second.as_string();
  }
  return sse_message(name, json::to_text(object));
}

void JobSink::send(const json::Value& object) const {
  std::string message = job_stream_message(object);
  std::function<void()> wake;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->reader_gone) return;
    state_->queued.push_back(std::move(message));
    wake = state_->take_wake();
  }
  if (wake) wake();
}

bool JobSink::client_present() const {
  std::lock_guard lock(state_->mutex);
  return !state_->reader_gone;
}

std::pair<JobSink, std::shared_ptr<EventStream>> job_stream() {
  auto state = std::make_shared<JobStreamState>();
  JobSink sink(state);
  return {std::move(sink), std::make_shared<JobEventStream>(std::move(state))};
}

}  // namespace qm::http
