// The daemon's async runtime on Boost.Asio: the io_context and its threads,
// the bounded pool for blocking work, and the awaiting operations of the kit
// in core-lib/runtime/sync.h and broadcast.h. Include this only in .cpp files
// (it brings in Asio); headers others include use sync.h and broadcast.h.
//
//   Runtime rt(4);                                   // four I/O threads
//   asio::co_spawn(rt.executor(), [&]() -> Task<> {
//     auto guard = co_await write(state.startup_stage);
//     Result<int> n = co_await run_blocking([&] { return rebuild(); });  // on the pool
//     Ticker tick(co_await asio::this_coro::executor, std::chrono::seconds(60));
//     for (;;) {
//       co_await tick.next();                        // first tick at once
//       auto r = co_await recv(rx);                  // next event, lag or close
//       auto maybe = co_await until(recv(rx), deadline);  // none at the deadline
//     }
//   }, asio::detached);
//
// Rules: every awaiting operation here can be cancelled the Asio way (a
// cancellation slot, as `a || b` of the awaitable operators emits); a
// cancelled wait ends with boost::system::system_error(operation_aborted)
// and leaves nothing queued behind it. A lock wait that had already been
// granted when the cancellation came completes normally instead.
//
// g++ 12: keep temporaries whose destructors matter (a lambda capturing a
// shared_ptr, say) out of an awaited expression; name them first. The
// compiler may destroy such temporaries twice.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core-lib/runtime/broadcast.h"
#include "core-lib/runtime/sync.h"
#include "platform/error.h"

namespace qm::runtime {

namespace asio = boost::asio;
template <class T = void>
using Task = asio::awaitable<T>;

// ---- The runtime ----

// An io_context run by a fixed number of threads until stop() or destruction.
class Runtime {
 public:
  explicit Runtime(unsigned io_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  // Ends run() on every thread and joins them.
  void stop();

 private:
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

// True on a thread that runs a Runtime's io_context (or stands in for one
// during run_blocking_in_place) and on a thread of the blocking pool.
bool in_multi_thread_runtime();

// ---- Blocking work ----

inline constexpr unsigned kBlockingThreads = 16;
inline constexpr std::string_view kBlockingTaskFailed = "blocking task failed";

// A fixed set of threads serving one io_context, each handing the memory it
// freed back to the system once it has had nothing to do for a second (and
// again after half a minute), as the blocking pool's threads do: for
// handlers that build large values, such as the HTTP server's blocking
// routes, whose threads would otherwise keep a large reply's pages for as
// long as they wait. Stopped and joined when destroyed; handlers not yet
// run are dropped.
class IdleReleasingPool {
 public:
  explicit IdleReleasingPool(unsigned threads);
  ~IdleReleasingPool();
  IdleReleasingPool(const IdleReleasingPool&) = delete;
  IdleReleasingPool& operator=(const IdleReleasingPool&) = delete;
  asio::io_context::executor_type get_executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

namespace detail {

class ParkedWaits;

// A waiter for a coroutine: wait() suspends until wake(), or ends with
// operation_aborted when cancelled while still queued. A wait still parked
// when its execution context is destroyed is let go with the context (its
// coroutine is destroyed the way the context destroys its other pending
// work); a wake that comes after that does nothing.
class AsyncSlot : public WaitSlot, public std::enable_shared_from_this<AsyncSlot> {
 public:
  using Handler = asio::any_completion_handler<void(boost::system::error_code)>;
  // How to take this waiter out of its queue on cancellation; false when it
  // was already woken (the wake then completes the wait).
  void set_withdraw(std::function<bool()> withdraw) { withdraw_ = std::move(withdraw); }
  void wake() override;
  // True when woken; false when cancelled first.
  Task<bool> wait();

  void park(Handler handler, asio::any_io_executor executor, asio::cancellation_slot slot);
  // Drops the parked handler and its work while the context still exists;
  // called when the context shuts down.
  void detach();

 private:
  void cancel();
  // Takes the parked handler (once) and posts it the result.
  void complete(boost::system::error_code result);
  std::mutex mutex_;
  bool woken_ = false;
  std::optional<Handler> handler_;
  std::optional<asio::executor_work_guard<asio::any_io_executor>> work_;
  asio::any_io_executor executor_;
  std::function<bool()> withdraw_;
  std::shared_ptr<ParkedWaits> parked_in_;
};

// Runs `job` on the blocking pool (its threads are marked as such).
void post_blocking(std::function<void()> job);
// How many threads the blocking pool has started so far.
unsigned blocking_threads_started();

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

template <class R>
using BlockingResult = std::conditional_t<IsResult<R>::value, R, Result<R>>;

Error blocking_failure(std::exception_ptr failure);

// Ends a cancelled wait the Asio way. (Thrown from a statement, not from an
// await: g++ 12 destroys a coroutine's locals twice when an exception leaves
// an await that has locals alive across it, so the kit never lets one.)
[[noreturn]] void throw_cancelled();

}  // namespace detail

// Runs `work` on the bounded blocking pool and resumes with its value as a
// Result (a Result-returning work is not wrapped twice). An exception that
// escapes `work` becomes the failure "blocking task failed: <what>". When the
// wait is cancelled the work still runs to its end and its value is dropped.
template <class F>
auto run_blocking(F work) -> Task<detail::BlockingResult<std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  using Out = detail::BlockingResult<R>;
  struct Call {
    std::shared_ptr<detail::AsyncSlot> slot = std::make_shared<detail::AsyncSlot>();
    std::optional<Out> out;
  };
  auto call = std::make_shared<Call>();
  call->slot->set_withdraw([] { return true; });
  detail::post_blocking([call, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        call->out.emplace();
      } else {
        call->out.emplace(work());
      }
    } catch (...) {
      call->out.emplace(std::unexpected(detail::blocking_failure(std::current_exception())));
    }
    call->slot->wake();
  });
  const bool woken = co_await call->slot->wait();
  if (!woken) detail::throw_cancelled();
  co_return std::move(*call->out);
}

namespace detail {
// Starts a stand-in thread when the caller is a runtime thread not already in
// place (true); end_in_place stops it.
bool begin_in_place();
void end_in_place();
}  // namespace detail

// Runs blocking `work` from async code on the calling thread and returns its
// value unchanged. On a runtime thread another thread stands in for this one
// while `work` runs, so the runtime keeps its number of working threads;
// elsewhere (a plain thread, the blocking pool, or inside another such call)
// the work is simply called.
template <class F>
auto run_blocking_in_place(F&& work) -> std::invoke_result_t<F&> {
  if (!detail::begin_in_place()) return work();
  struct End {
    ~End() { detail::end_in_place(); }
  } end;
  return work();
}

// ---- Awaiting the kit ----

// Takes the lock (LockHold releases it); the guard forms below are simpler.
Task<LockHold> acquire(LockCore& core, bool exclusive);

template <class T>
Task<typename AsyncRwLock<T>::ReadGuard> read(AsyncRwLock<T>& lock) {
  co_return lock.adopt_read(co_await acquire(lock.core(), false));
}
template <class T>
Task<typename AsyncRwLock<T>::WriteGuard> write(AsyncRwLock<T>& lock) {
  co_return lock.adopt_write(co_await acquire(lock.core(), true));
}
template <class T>
Task<typename AsyncMutex<T>::Guard> lock(AsyncMutex<T>& mutex) {
  co_return mutex.inner().adopt_write(co_await acquire(mutex.inner().core(), true));
}

// Waits for the signal (or takes its stored permit).
Task<> notified(Notify& signal);
// The same wait with a deadline: true when the signal came first, false at
// the deadline. Unlike until(notified(...)), a deadline costs no exception,
// so a loop that mostly times out stays cheap (no unwinding, no unwind
// tables paged in).
Task<bool> notified_until(Notify& signal, std::chrono::steady_clock::time_point deadline);

// The next value of the receiver, or its lag report, or closed.
template <class T>
Task<Received<T>> recv(Receiver<T>& rx) {
  for (;;) {
    Received<T> r = rx.try_recv();
    if (r.kind != Received<T>::empty) co_return r;
    auto slot = std::make_shared<detail::AsyncSlot>();
    slot->set_withdraw([&rx, raw = slot.get()] {
      rx.unpark(raw);
      return true;
    });
    if (!rx.park(slot)) continue;
    const bool woken = co_await slot->wait();
    if (!woken) detail::throw_cancelled();
  }
}

// `op`'s value, or none when the deadline comes first (`op` is cancelled).
template <class T>
Task<std::optional<T>> until(Task<T> op, std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto race = std::move(op) || timer.async_wait(asio::use_awaitable);
  auto first = co_await std::move(race);
  if (first.index() == 0) co_return std::optional<T>(std::move(std::get<0>(first)));
  co_return std::nullopt;
}
// For a wait without a value: true when `op` ended first.
Task<bool> until(Task<> op, std::chrono::steady_clock::time_point deadline);

// ---- Time ----

// Ticks every `period`: the first tick at once, later ones on the schedule
// start + n * period; ticks missed while the owner was busy come back to
// back, one per next().
class Ticker {
 public:
  Ticker(asio::any_io_executor executor, std::chrono::steady_clock::duration period);
  Task<> next();

 private:
  asio::steady_timer timer_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point due_;
};

// Sleeps on the runtime.
Task<> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace qm::runtime
