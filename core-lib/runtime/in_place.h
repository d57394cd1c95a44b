// The in-place bridge for a future: async code that must have a future's
// result before it goes on, without parking on an await (see
// run_blocking_in_place in async.h for the closure form).
// (Included by Asio .cpp files only: it brings in Asio's awaitable.)
//
//   std::string pane = co_await run_future_in_place(capture_pane_async(name));
#pragma once

#include <boost/asio/use_future.hpp>
#include <utility>

#include "core-lib/runtime/async.h"

namespace qm::runtime {

// Awaits `future` from async code without yielding the calling thread's
// other tasks to a wait: on a runtime thread a stand-in thread serves the
// runtime while this one drives the future to its end (its timers and
// spawned tasks run on the runtime as usual); elsewhere, and nested inside
// such a call, it is awaited the ordinary way.
template <class T>
Task<T> run_future_in_place(Task<T> future) {
  if (!detail::begin_in_place()) co_return co_await std::move(future);
  struct End {
    ~End() { detail::end_in_place(); }
  } end;
  auto executor = co_await asio::this_coro::executor;
  co_return asio::co_spawn(executor, std::move(future), asio::use_future).get();
}

}  // namespace qm::runtime
