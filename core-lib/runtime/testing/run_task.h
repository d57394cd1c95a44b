// Runs a coroutine on the runtime from a test and waits for its value.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <utility>

#include "core-lib/runtime/async.h"

namespace qm::testing {

// (A coroutine lambda's captures die with the lambda: those spawned without
// waiting take their inputs as parameters.)
template <class T>
T run(runtime::Runtime& rt, runtime::Task<T> task) {
  return boost::asio::co_spawn(rt.executor(), std::move(task), boost::asio::use_future).get();
}

}  // namespace qm::testing
