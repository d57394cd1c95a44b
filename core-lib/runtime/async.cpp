#include "core-lib/runtime/async.h"

#include <fmt/core.h>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "core-lib/runtime/background.h"
#include "base/log.h"
#include "platform/idle_memory.h"

namespace qm::runtime {
namespace {

constexpr std::string_view kAsyncLog = "quillmoor::runtime::async";

// The io_context this thread runs (a runtime thread or a stand-in), whether
// it is a blocking-pool thread, and whether it is inside run_blocking_in_place.
thread_local asio::io_context* t_io = nullptr;
thread_local bool t_pool = false;
thread_local bool t_in_place = false;
thread_local std::optional<std::jthread> t_stand_in;

// Runs handlers until the context stops; a handler's escaped exception is
// logged and the thread goes on serving.
void serve(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      log::error(kAsyncLog, "a task failed on the runtime: {}", e.what());
    } catch (...) {
      log::error(kAsyncLog, "a task failed on the runtime");
    }
  }
}

// A blocking-pool thread that has had nothing to do for a second hands the
// memory its jobs freed back to the system (a rebuild or a large reply can
// leave hundreds of megabytes on one thread's heap), and once more after half
// a minute: a reply built here is often freed by the thread that sent it,
// which may finish sending after the first release.
//
// Only after a job that took up at least kPoolReleasePages of new memory
// (the pages the thread faulted in while it ran): a release walks the heaps
// the process's threads left (it takes them up and hands them back), which
// costs far more than the small calls an idle window or daemon answers every
// second or so (a status, a banner, an age), and what those leave the thread
// reuses for the next one. Those pages only say the thread may hold memory
// worth handing back: the release is made when the allocator holds much more
// than after the last one (OwedMemoryRelease), since the first jobs after a
// release fault in the pages it handed back, and counted in faults every
// release would owe the next one. A job that faulted little owes one as
// well when the process now holds much more than after the last release: it
// may have freed what other threads took up (a listing made on a thread that
// has ended), which no page of its own counts; a debt already owed is not
// renewed by such a job, so that it ends once the thread goes quiet.
//
// A thread that owes nothing waits for its next job without waking.
constexpr std::chrono::milliseconds kPoolIdleStep{1000};
constexpr int kPoolReleaseAfterSteps[] = {1, 30};
constexpr long kPoolReleasePages = 1024;  // 4 MB of 4 KB pages

// The page faults of the calling thread so far; -1 where they cannot be read.
long thread_page_faults() {
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return -1;
  return usage.ru_minflt + usage.ru_majflt;
}

// serve for a blocking-pool thread, with those releases.
void serve_pool(asio::io_context& io) {
  int idle_steps = 0;
  int steps_owed = 0;  // of kPoolReleaseAfterSteps, still ahead
  platform::OwedMemoryRelease release;
  const auto owe = [&] {
    steps_owed = static_cast<int>(std::size(kPoolReleaseAfterSteps));
    release.owe();
  };
  for (;;) {
    try {
      while (!io.stopped()) {
        const long before = thread_page_faults();
        const std::size_t ran = steps_owed == 0 ? io.run_one() : io.run_one_for(kPoolIdleStep);
        if (ran > 0) {
          idle_steps = 0;
          const long after = thread_page_faults();
          // A failed read counts as a large job.
          if (before < 0 || after < 0 || after - before >= kPoolReleasePages) {
            owe();
          } else if (!release.owed() && platform::much_more_held()) {
            owe();
          }
          continue;
        }
        ++idle_steps;
        for (int step : kPoolReleaseAfterSteps) {
          if (idle_steps != step || steps_owed == 0) continue;
          steps_owed = step == kPoolReleaseAfterSteps[0] ? 1 : 0;
          release.settle(steps_owed == 0);
        }
      }
      return;
    } catch (const std::exception& e) {
      idle_steps = 0;
      owe();
      log::error(kAsyncLog, "a task failed on the runtime: {}", e.what());
    } catch (...) {
      idle_steps = 0;
      owe();
      log::error(kAsyncLog, "a task failed on the runtime");
    }
  }
}

// The process-wide pool for blocking work: up to kBlockingThreads threads,
// each started when a job comes and no thread is free for it, and kept until
// the process ends (never joined, so a job that hangs cannot hold up the
// exit). An idle daemon needs few at once: threads started all at once would
// each keep a stack and a heap of their own for jobs one thread could run.
struct BlockingPool {
  BlockingPool() : work(io.get_executor()) {}

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex);
      ++waiting;
      if (waiting + running > started && started < kBlockingThreads) {
        try {
          std::thread([this] {
            t_pool = true;
            serve_pool(io);
          }).detach();
          ++started;
        } catch (const std::system_error& e) {
          // With no thread at all the job would never run: the caller fails.
          if (started == 0) {
            --waiting;
            throw;
          }
          // Otherwise the job waits for a thread already started.
          log::warn(kAsyncLog, "the blocking pool could not start a thread: {}", e.what());
        }
      }
    }
    asio::post(io, [this, job = std::move(job)] {
      {
        std::lock_guard lock(mutex);
        --waiting;
        ++running;
      }
      struct Done {
        BlockingPool& pool;
        ~Done() {
          std::lock_guard lock(pool.mutex);
          --pool.running;
        }
      } done{*this};
      job();
    });
  }

  unsigned threads() {
    std::lock_guard lock(mutex);
    return started;
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::mutex mutex;
  // Jobs posted and not yet begun, jobs under way, and threads started.
  unsigned waiting = 0;
  unsigned running = 0;
  unsigned started = 0;
};

BlockingPool& blocking_pool() {
  static BlockingPool* pool = new BlockingPool();
  return *pool;
}

}  // namespace

Runtime::Runtime(unsigned io_threads) : work_(std::in_place, io_.get_executor()) {
  if (io_threads == 0) io_threads = 1;
  for (unsigned i = 0; i < io_threads; ++i) {
    threads_.emplace_back([this] {
      t_io = &io_;
      serve(io_);
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  io_.stop();
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  threads_.clear();
}

bool in_multi_thread_runtime() { return t_io != nullptr || t_pool; }

IdleReleasingPool::IdleReleasingPool(unsigned threads) : work_(io_.get_executor()) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { serve_pool(io_); });
}

IdleReleasingPool::~IdleReleasingPool() {
  work_.reset();
  io_.stop();
  for (std::thread& t : threads_) {
    // Destroyed by one of its own handlers: that thread ends on its own.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

namespace detail {

bool begin_in_place() {
  if (t_io == nullptr || t_in_place) return false;
  t_in_place = true;
  asio::io_context* io = t_io;
  t_stand_in.emplace([io](std::stop_token stop) {
    t_io = io;
    t_in_place = true;  // work nested in the stand-in's tasks runs directly
    while (!stop.stop_requested() && !io->stopped()) io->run_one_for(std::chrono::milliseconds(20));
  });
  return true;
}

void end_in_place() {
  t_stand_in.reset();  // asks the stand-in to stop and joins it
  t_in_place = false;
}

void post_blocking(std::function<void()> job) { blocking_pool().post(std::move(job)); }

unsigned blocking_threads_started() { return blocking_pool().threads(); }

Error blocking_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return Error(fmt::format("{}: {}", kBlockingTaskFailed, e.what()));
  } catch (...) {
    return Error(std::string(kBlockingTaskFailed));
  }
}

// The waits parked on one execution context, for the context's shutdown to
// let go of. Slots hold it by shared_ptr: it outlives the context for a slot
// that is woken later.
class ParkedWaits {
 public:
  // False once the context is shutting down.
  bool add(const std::shared_ptr<AsyncSlot>& slot) {
    std::lock_guard guard(mutex_);
    if (closed_) return false;
    slots_.emplace(slot.get(), slot);
    return true;
  }
  void remove(const AsyncSlot* slot) {
    std::lock_guard guard(mutex_);
    slots_.erase(slot);
  }
  std::vector<std::weak_ptr<AsyncSlot>> close() {
    std::lock_guard guard(mutex_);
    closed_ = true;
    std::vector<std::weak_ptr<AsyncSlot>> out;
    out.reserve(slots_.size());
    for (auto& [raw, weak] : slots_) out.push_back(std::move(weak));
    slots_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
  std::unordered_map<const AsyncSlot*, std::weak_ptr<AsyncSlot>> slots_;
};

namespace {

// Lives in each execution context that a coroutine waited in. Services shut
// down before the context frees its scheduler, so the parked handlers are
// dropped while posting to the context is still sound.
class ParkedWaitsService : public asio::execution_context::service {
 public:
  using key_type = ParkedWaitsService;
  static inline asio::execution_context::id id;
  explicit ParkedWaitsService(asio::execution_context& context)
      : asio::execution_context::service(context), waits(std::make_shared<ParkedWaits>()) {}
  void shutdown() override {
    for (const std::weak_ptr<AsyncSlot>& weak : waits->close()) {
      if (auto slot = weak.lock()) slot->detach();
    }
  }
  const std::shared_ptr<ParkedWaits> waits;
};

std::shared_ptr<ParkedWaits> parked_waits_of(const asio::any_io_executor& executor) {
  asio::execution_context& context = asio::query(executor, asio::execution::context_as<asio::execution_context&>);
  return asio::use_service<ParkedWaitsService>(context).waits;
}

}  // namespace

void AsyncSlot::wake() { complete(boost::system::error_code()); }

void AsyncSlot::detach() {
  std::optional<Handler> handler;
  std::optional<asio::executor_work_guard<asio::any_io_executor>> work;
  asio::any_io_executor executor;
  std::lock_guard guard(mutex_);
  if (woken_) return;
  woken_ = true;
  handler.swap(handler_);
  if (work_) work.emplace(std::move(*work_));
  work_.reset();
  executor.swap(executor_);
  withdraw_ = nullptr;
  // Marked woken under the lock, so a later wake finds nothing to post; the
  // handler, the work and the executor are dropped after it, still within
  // the context's shutdown.
}

void AsyncSlot::cancel() {
  std::function<bool()> withdraw;
  {
    std::lock_guard guard(mutex_);
    if (woken_ || !handler_) return;
    withdraw = withdraw_;
  }
  // Already given what it waited for: the wake completes the wait normally.
  if (withdraw && !withdraw()) return;
  complete(asio::error::operation_aborted);
}

void AsyncSlot::complete(boost::system::error_code result) {
  const std::shared_ptr<AsyncSlot> keep = shared_from_this();
  std::shared_ptr<ParkedWaits> parked;
  {
    std::lock_guard guard(mutex_);
    if (woken_) return;
    woken_ = true;
    withdraw_ = nullptr;
    parked.swap(parked_in_);
    // Completed before the wait parked: park completes it.
    if (handler_) {
      std::optional<asio::executor_work_guard<asio::any_io_executor>> work;
      if (work_) work.emplace(std::move(*work_));
      work_.reset();
      // Posted under the lock: the context's shutdown detaches through the
      // same lock, so it cannot free the context while this post is under way.
      asio::post(executor_,
                 [h = std::move(*handler_), w = std::move(work), result]() mutable { std::move(h)(result); });
      handler_.reset();
      executor_ = asio::any_io_executor();
    }
  }
  if (parked) parked->remove(this);
}

void AsyncSlot::park(Handler handler, asio::any_io_executor executor, asio::cancellation_slot slot) {
  std::shared_ptr<ParkedWaits> parked = parked_waits_of(executor);
  const bool listed = parked->add(shared_from_this());
  {
    std::lock_guard guard(mutex_);
    if (!woken_) {
      if (listed) parked_in_ = parked;
      executor_ = executor;
      work_.emplace(executor);
      handler_.emplace(std::move(handler));
      if (slot.is_connected()) {
        slot.assign([weak = weak_from_this()](asio::cancellation_type) {
          if (auto self = weak.lock()) self->cancel();
        });
      }
      return;
    }
  }
  if (listed) parked->remove(this);
  asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(boost::system::error_code()); });
}

namespace {

// Parks the coroutine's completion handler in the slot. It holds the slot by
// plain pointer: g++ 12 may destroy temporaries of an awaited expression
// twice, so nothing with a destructor that counts may live there, and the
// caller keeps the slot alive across the wait anyway.
struct Park {
  AsyncSlot* slot;
  template <class Handler>
  void operator()(Handler handler) const {
    asio::cancellation_slot cancel = asio::get_associated_cancellation_slot(handler);
    asio::any_io_executor executor = asio::get_associated_executor(handler);
    slot->park(AsyncSlot::Handler(std::move(handler)), std::move(executor), cancel);
  }
};

}  // namespace

Task<bool> AsyncSlot::wait() {
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  const Park park{this};
  co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(park, token);
  co_return !ec;
}

void throw_cancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

}  // namespace detail

Task<LockHold> acquire(LockCore& core, bool exclusive) {
  if (exclusive ? core.try_lock() : core.try_lock_shared()) co_return LockHold(&core, exclusive);
  auto slot = std::make_shared<detail::AsyncSlot>();
  slot->set_withdraw([&core, raw = slot.get()] { return core.withdraw(raw); });
  if (!core.lock_or_wait(slot, exclusive)) {
    const bool woken = co_await slot->wait();
    if (!woken) detail::throw_cancelled();
  }
  co_return LockHold(&core, exclusive);
}

namespace {

// The signal's permit: true once taken, false when the wait was cancelled
// first (no exception).
Task<bool> take_permit(Notify& signal) {
  if (signal.try_take()) co_return true;
  auto slot = std::make_shared<detail::AsyncSlot>();
  slot->set_withdraw([&signal, raw = slot.get()] { return signal.withdraw(raw); });
  if (signal.take_or_wait(slot)) co_return true;
  const bool woken = co_await slot->wait();
  co_return woken;
}

}  // namespace

Task<> notified(Notify& signal) {
  const bool taken = co_await take_permit(signal);
  if (!taken) detail::throw_cancelled();
}

Task<bool> notified_until(Notify& signal, std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  boost::system::error_code timer_ec;
  auto race = take_permit(signal) || timer.async_wait(asio::redirect_error(asio::use_awaitable, timer_ec));
  auto first = co_await std::move(race);
  if (first.index() == 0) {
    if (std::get<0>(first)) co_return true;
  } else if (!timer_ec) {
    co_return false;
  }
  // Neither the permit nor the deadline: the wait itself was cancelled.
  detail::throw_cancelled();
}

Task<bool> until(Task<> op, std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto race = std::move(op) || timer.async_wait(asio::use_awaitable);
  auto first = co_await std::move(race);
  co_return first.index() == 0;
}

Ticker::Ticker(asio::any_io_executor executor, std::chrono::steady_clock::duration period)
    : timer_(std::move(executor)), period_(period), due_(std::chrono::steady_clock::now()) {}

Task<> Ticker::next() {
  timer_.expires_at(due_);
  boost::system::error_code ec;
  co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) detail::throw_cancelled();
  due_ += period_;
}

Task<> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) detail::throw_cancelled();
}

void log_task_failure(std::string_view what, std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    log::error(kAsyncLog, "{} failed: {}; the daemon goes on without it", what, e.what());
  } catch (...) {
    log::error(kAsyncLog, "{} failed; the daemon goes on without it", what);
  }
}

void run_guarded(std::string_view what, const std::function<void()>& body) {
  static const std::string thrown_in = [] {
    const char* named = std::getenv("QM_TEST_THROW_IN_THREAD");
    return std::string(named ? named : "");
  }();
  try {
    if (!thrown_in.empty() && thrown_in == what) throw std::runtime_error("a failure the test asked for");
    body();
  } catch (...) {
    log_task_failure(what, std::current_exception());
  }
}

void spawn_blocking(std::function<void()> job) {
  detail::post_blocking([job = std::move(job)] {
    try {
      job();
    } catch (...) {
      log::error("quillmoor::runtime::async", "background job failed: {}",
                 detail::blocking_failure(std::current_exception()).message());
    }
  });
}

}  // namespace qm::runtime
